<?php
// Fills a journal database with three demo users and something of every kind for them.
// Running it again adds only what is missing. The demo passwords equal the logins: local trials only.

declare(strict_types=1);

if (PHP_SAPI !== 'cli') {
    http_response_code(404);
    exit;
}

require __DIR__ . '/lib/journal.php';

journal_error_handling();
journal_local_timezone();

$dbPath = journal_default_db();
for ($i = 1; $i < count($argv); $i++) {
    if ($argv[$i] === '--db' && isset($argv[$i + 1])) {
        $dbPath = $argv[++$i];
    } else {
        fwrite(STDERR, "Usage: php seed.php [--db PATH]\n");
        exit(2);
    }
}

$users = ['anna', 'boris', 'vera'];
$entries = [
    ['anna', 'Первая запись', "Привет! Это [B]первая[/B] запись в моём журнале.\r\nБуду писать сюда понемногу."],
    ['anna', 'Про выходные', 'Ездили за город, [I]было здорово[/I].'],
    ['boris', 'Новости', 'Купил новый фотоаппарат, скоро будут [U]фотографии[/U].'],
    ['vera', 'Стихи', "Мороз и солнце; день чудесный!\r\nЕщё ты дремлешь, друг прелестный?"],
];
// [entry owner, entry title, author, text]
$comments = [
    ['anna', 'Первая запись', 'boris', 'Поздравляю с началом журнала!'],
    ['anna', 'Про выходные', 'vera', 'А куда ездили?'],
    ['boris', 'Новости', 'anna', 'Покажи фотографии!'],
];
// [from, to, title, text]
$letters = [
    ['boris', 'anna', 'Встреча', "Анна, встречаемся в субботу в 12:00?\r\nБорис"],
    ['vera', 'anna', 'Книга', 'Верну книгу на следующей неделе.'],
    ['anna', 'boris', 'Фото', 'Пришли, пожалуйста, фотографии.'],
];
$friends = ['anna' => ['boris', 'vera'], 'boris' => ['anna'], 'vera' => ['anna', 'boris']];

try {
    $journal = new Journal($dbPath);
    $ids = [];
    foreach ($users as $login) {
        $user = $journal->findUser($login);
        $ids[$login] = $user !== null ? (int)$user['id'] : $journal->addUser($login, $login);
    }
    $entryIds = [];
    foreach ($entries as [$login, $title, $text]) {
        $title = cp($title);
        foreach ($journal->entriesOf($ids[$login]) as $entry) {
            if ($entry['title'] === $title) {
                $entryIds[$login][$title] = (int)$entry['id'];
            }
        }
        $entryIds[$login][$title] ??= $journal->addEntry($ids[$login], $title, cp($text), false, false, '');
    }
    foreach ($comments as [$owner, $title, $author, $text]) {
        $entryId = $entryIds[$owner][cp($title)];
        $text = cp($text);
        $exists = false;
        foreach ($journal->commentsTo($ids[$owner]) as $comment) {
            $exists = $exists || ((int)$comment['entry_id'] === $entryId && $comment['author'] === $author
                && $comment['text'] === $text);
        }
        if (!$exists) {
            $journal->addComment($entryId, $author, $text);
        }
    }
    foreach ($letters as [$from, $to, $title, $text]) {
        $title = cp($title);
        $exists = false;
        foreach ($journal->lettersTo($ids[$to]) as $letter) {
            $exists = $exists || ($letter['sender'] === $from && $letter['title'] === $title);
        }
        if (!$exists) {
            $journal->sendLetter($ids[$from], $to, $title, cp($text));
        }
    }
    foreach ($friends as $login => $list) {
        foreach ($list as $friend) {
            $journal->addFriend($ids[$login], $friend);
        }
    }
} catch (Throwable $e) {
    fwrite(STDERR, 'seed.php: ' . ($e instanceof JournalError ? utf8($e->getMessage()) : $e->getMessage()) . "\n");
    exit(1);
}
echo "Demo users (password = login): ", implode(', ', $users), "\n";
