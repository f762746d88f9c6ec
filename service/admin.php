<?php
// Administration of the journal service from a terminal: users, entries, comments, letters, friends.
// Arguments are UTF-8 and listings are printed in UTF-8; with --raw both are windows-1251 bytes as stored.

declare(strict_types=1);

if (PHP_SAPI !== 'cli') {
    http_response_code(404);
    exit;
}

require __DIR__ . '/lib/journal.php';

const ADMIN_USAGE = <<<'TXT'
Usage: php admin.php [--db PATH] [--raw] COMMAND ARGS...

  add-user LOGIN PASSWORD            create a user (PASSWORD "-" reads it from the first line of stdin)
  set-password LOGIN PASSWORD        change a password (PASSWORD "-" as above)
  add-entry LOGIN TITLE TEXT         add an entry; prints its id
  add-comment ENTRY_ID AUTHOR TEXT   add a comment to an entry; prints its id
  send-letter FROM TO TITLE TEXT     deliver a letter; prints its id
  befriend LOGIN FRIEND              append FRIEND to LOGIN's friend list
  list-users                         id, login, posts
  list-entries LOGIN                 LOGIN's entries with their attachment's size and sha1
  list-comments LOGIN                comments to LOGIN's entries
  list-letters LOGIN                 letters to LOGIN still on the server
  list-friends LOGIN                 LOGIN's friend list in order

--db defaults to $QUORVEL_DB, else service/data/journal.sqlite.
Listings print one line per record: key=value pairs separated by tabs, with
backslash, tab, CR and LF in values written as \\ \t \r \n.

TXT;

final class UsageError extends Exception
{
}

function admin_escape(string $value): string
{
    return strtr($value, ['\\' => '\\\\', "\t" => '\\t', "\r" => '\\r', "\n" => '\\n']);
}

/** @param array<string, string|int|null> $record */
function admin_print(array $record, bool $raw): void
{
    $pairs = [];
    foreach ($record as $key => $value) {
        $text = (string)$value;
        $pairs[] = $key . '=' . admin_escape($raw ? $text : utf8($text));
    }
    echo implode("\t", $pairs), "\n";
}

function admin_run(array $argv): int
{
    $dbPath = journal_default_db();
    $raw = false;
    $args = [];
    for ($i = 1; $i < count($argv); $i++) {
        if ($argv[$i] === '--db') {
            if (!isset($argv[$i + 1])) {
                throw new UsageError('--db needs a path');
            }
            $dbPath = $argv[++$i];
        } elseif ($argv[$i] === '--raw') {
            $raw = true;
        } elseif ($argv[$i] === '--help' || $argv[$i] === '-h') {
            echo ADMIN_USAGE;
            return 0;
        } else {
            $args[] = $argv[$i];
        }
    }
    if (!$args) {
        throw new UsageError('No command given');
    }
    $command = array_shift($args);
    $text = static fn (string $value): string => $raw ? $value : cp($value);
    $password = static function (string $value) use ($text): string {
        if ($value === '-') {
            $value = rtrim((string)fgets(STDIN), "\r\n");
        }
        return $text($value);
    };
    $arity = [
        'add-user' => 2, 'set-password' => 2, 'add-entry' => 3, 'add-comment' => 3, 'send-letter' => 4,
        'befriend' => 2, 'list-users' => 0, 'list-entries' => 1, 'list-comments' => 1, 'list-letters' => 1,
        'list-friends' => 1,
    ];
    if (!isset($arity[$command])) {
        throw new UsageError("Unknown command $command");
    }
    if (count($args) !== $arity[$command]) {
        throw new UsageError("$command takes {$arity[$command]} argument(s)");
    }

    $journal = new Journal($dbPath);
    switch ($command) {
        case 'add-user':
            echo $journal->addUser($text($args[0]), $password($args[1])), "\n";
            break;
        case 'set-password':
            $journal->setPassword($text($args[0]), $password($args[1]));
            break;
        case 'add-entry':
            $user = $journal->requireUser($text($args[0]));
            echo $journal->addEntry((int)$user['id'], $text($args[1]), $text($args[2]), false, false, ''), "\n";
            break;
        case 'add-comment':
            if (!ctype_digit($args[0])) {
                throw new UsageError('ENTRY_ID must be a number');
            }
            echo $journal->addComment((int)$args[0], $text($args[1]), $text($args[2])), "\n";
            break;
        case 'send-letter':
            $from = $journal->requireUser($text($args[0]));
            echo $journal->sendLetter((int)$from['id'], $text($args[1]), $text($args[2]), $text($args[3])), "\n";
            break;
        case 'befriend':
            $user = $journal->requireUser($text($args[0]));
            $journal->addFriend((int)$user['id'], $text($args[1]));
            break;
        case 'list-users':
            foreach ($journal->users() as $user) {
                admin_print(['id' => $user['id'], 'login' => $user['login'], 'posts' => $user['posts']], $raw);
            }
            break;
        case 'list-entries':
            $user = $journal->requireUser($text($args[0]));
            foreach ($journal->entriesOf((int)$user['id']) as $entry) {
                $record = ['id' => $entry['id'], 'title' => $entry['title'], 'text' => $entry['text'],
                    'private' => $entry['private'], 'nocomment' => $entry['nocomment'], 'time' => $entry['time_text'],
                    'comments' => $entry['comments']];
                if ($entry['attach_file'] !== null) {
                    $path = $journal->attachmentPath($entry['attach_file']);
                    $record += ['attachment' => $entry['attach_name'], 'size' => filesize($path),
                        'sha1' => sha1_file($path)];
                }
                admin_print($record, $raw);
            }
            break;
        case 'list-comments':
            $user = $journal->requireUser($text($args[0]));
            foreach ($journal->commentsTo((int)$user['id']) as $comment) {
                admin_print(['id' => $comment['id'], 'entry' => $comment['entry_id'], 'author' => $comment['author'],
                    'text' => $comment['text'], 'reported' => $comment['reported']], $raw);
            }
            break;
        case 'list-letters':
            $user = $journal->requireUser($text($args[0]));
            foreach ($journal->lettersTo((int)$user['id']) as $letter) {
                admin_print(['id' => $letter['id'], 'from' => $letter['sender'], 'title' => $letter['title'],
                    'text' => $letter['text'], 'timestr' => journal_timestr((int)$letter['written']),
                    'received' => $letter['received']], $raw);
            }
            break;
        case 'list-friends':
            $user = $journal->requireUser($text($args[0]));
            foreach ($journal->friends((int)$user['id']) as $friend) {
                admin_print(['id' => $friend['id'], 'login' => $friend['login'], 'posts' => $friend['posts']], $raw);
            }
            break;
    }
    return 0;
}

journal_error_handling();
journal_local_timezone();
try {
    exit(admin_run($argv));
} catch (UsageError $e) {
    fwrite(STDERR, 'admin.php: ' . $e->getMessage() . "\n\n" . ADMIN_USAGE);
    exit(2);
} catch (JournalError $e) {
    fwrite(STDERR, 'admin.php: ' . utf8($e->getMessage()) . "\n");
    exit(1);
} catch (Throwable $e) {
    fwrite(STDERR, 'admin.php: ' . $e->getMessage() . "\n");
    exit(1);
}
