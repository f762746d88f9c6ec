<?php
// The journal service's one script: a multipart/form-data POST in, a text of <name>value</name> elements out.
// Texts are windows-1251 in both directions and pass through unchanged.

declare(strict_types=1);

require __DIR__ . '/lib/journal.php';

journal_error_handling();
journal_local_timezone();
header_remove('X-Powered-By');
header('Content-Type: text/plain; charset=windows-1251');

function element(string $name, string|int $value): string
{
    return "<$name>$value</$name>";
}

function failure(string $message): string
{
    return element('status', 'error') . element('error', $message);
}

function field(string $name): string
{
    $value = $_POST[$name] ?? '';
    return is_string($value) ? $value : '';
}

// The address of a comment, on the host the client asked for.
function comment_url(int $entryId, int $commentId): string
{
    $host = preg_replace('~[^A-Za-z0-9.:\[\]-]~', '', (string)($_SERVER['HTTP_HOST'] ?? ''));
    if ($host === '') {
        $host = ($_SERVER['SERVER_NAME'] ?? 'localhost') . ':' . ($_SERVER['SERVER_PORT'] ?? '80');
    }
    return "http://$host/journal.php?entry=$entryId#comment$commentId";
}

function do_post(Journal $journal, array $user): string
{
    $attachment = null;
    $file = $_FILES['attachment'] ?? null;
    if (is_array($file) && is_string($file['name'] ?? null)) {
        if ($file['error'] === UPLOAD_ERR_INI_SIZE || $file['error'] === UPLOAD_ERR_FORM_SIZE) {
            throw JournalError::make('Вложенный файл больше 300 кб');
        }
        if ($file['error'] !== UPLOAD_ERR_OK || !is_uploaded_file($file['tmp_name'])) {
            throw JournalError::make('Вложенный файл не получен целиком');
        }
        $attachment = ['name' => $file['name'], 'path' => $file['tmp_name'], 'uploaded' => true];
    }
    $journal->addEntry((int)$user['id'], field('title'), field('message'), field('privatepost') === '1',
        field('nocomment') === '1', field('time'), $attachment);
    return element('status', 'OK');
}

function check_messages(Journal $journal, array $user): string
{
    $body = '';
    if (field('checkcomments') === '1') {
        $comments = $journal->newComments((int)$user['id']);
        if ($comments) {
            $items = '';
            foreach ($comments as $i => $comment) {
                $items .= element('post' . ($i + 1),
                    element('posttext', $comment['post_text'])
                    . element('commenttext', $comment['text'])
                    . element('url', comment_url((int)$comment['entry_id'], (int)$comment['id']))
                    . element('commentdate', date('d.m.Y', (int)$comment['created']))
                    . element('commenttime', date('H:i', (int)$comment['created']))
                    . element('username', $comment['author']));
            }
            $body .= element('comments', element('count', count($comments)) . $items);
            // Each comment is news once.
            $journal->markCommentsReported(array_map(static fn ($c) => (int)$c['id'], $comments));
        }
    }
    if (field('checkkmail') === '1') {
        // Reported on every check until the client confirms them with kmdoreceived.
        $letters = $journal->pendingLetters((int)$user['id']);
        if ($letters) {
            $items = '';
            foreach ($letters as $i => $letter) {
                $items .= element('message' . ($i + 1),
                    element('id', (int)$letter['id'])
                    . element('title', $letter['title'])
                    . element('text', $letter['text'])
                    . element('timestr', journal_timestr((int)$letter['written']))
                    . element('from', $letter['sender']));
            }
            $body .= element('kmail', element('count', count($letters)) . $items);
        }
    }
    if (field('checkfriends') === '1') {
        $friends = $journal->friends((int)$user['id']);
        if ($friends) {
            $items = '';
            foreach ($friends as $friend) {
                $items .= element('posts' . (int)$friend['id'], (int)$friend['posts']);
            }
            $body .= element('friends', $items);
        }
    }
    return element('body', $body);
}

function kmd_received(Journal $journal, array $user): string
{
    $ids = [];
    foreach (explode(',', field('idlist')) as $part) {
        $part = trim($part);
        if (ctype_digit($part) && (int)$part > 0) {
            $ids[] = (int)$part;
        }
    }
    $journal->confirmLetters((int)$user['id'], $ids, field('dodelete') === '1');
    return element('status', 'OK');
}

function friend_list(Journal $journal, int $userId): string
{
    $friends = $journal->friends($userId);
    $items = '';
    foreach ($friends as $i => $friend) {
        $items .= element('friend' . ($i + 1),
            element('name', $friend['login']) . element('id', (int)$friend['id'])
            . element('posts', (int)$friend['posts']));
    }
    return element('friends', element('count', count($friends)) . $items);
}

function get_friends(Journal $journal, array $user): string
{
    if (isset($_POST['friendlist'])) {
        $journal->replaceFriends((int)$user['id'], journal_split_logins(field('friendlist')));
    }
    return element('status', 'ok') . friend_list($journal, (int)$user['id']);
}

function kmail_send(Journal $journal, array $user): string
{
    // The sender is whoever logged in; the client's "from" field cannot name someone else.
    $written = null;
    if (field('time') !== '') {
        $written = journal_parse_time(field('time'));
        if ($written === null) {
            throw JournalError::make('Неверное время письма "%s"', field('time'));
        }
    }
    $journal->sendLetter((int)$user['id'], field('touser'), field('title'), field('message'), $written);
    return element('status', 'OK');
}

function handle(): string
{
    $actions = [
        'dopost' => 'do_post',
        'checkmessages' => 'check_messages',
        'kmdoreceived' => 'kmd_received',
        'getfriends' => 'get_friends',
        'kmailsend' => 'kmail_send',
    ];
    $action = field('action');
    if (!isset($actions[$action])) {
        $tooLarge = (int)($_SERVER['CONTENT_LENGTH'] ?? 0) > ini_parse_quantity((string)ini_get('post_max_size'));
        return failure(cp($tooLarge ? 'Запрос слишком велик' : 'Неизвестное действие'));
    }
    try {
        $journal = new Journal(journal_default_db());
        $user = $journal->authenticate(field('login'), field('password'));
        if ($user === null) {
            // The check too: an empty answer would read as "nothing new" and a wrong
            // password would go unnoticed for ever.
            return failure(cp('Неверный логин или пароль'));
        }
        return $actions[$action]($journal, $user);
    } catch (JournalError $e) {
        return failure($e->getMessage());
    }
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    echo "Quorvel journal service.\nThis address answers the Quorvel client's POST requests only.\n";
    return;
}

try {
    echo handle();
} catch (Throwable $e) {
    error_log('journal_client3.0.php: ' . $e);
    http_response_code(500);
    echo failure(cp('Внутренняя ошибка сервера'));
}
