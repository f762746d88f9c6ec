<?php
// The web pages the client opens in a browser: the home page, a journal, an entry with its comments, a
// friends page and the help page. Small HTML in UTF-8; every stored text is escaped, never markup.

declare(strict_types=1);

if (PHP_SAPI !== 'cli' && realpath($_SERVER['SCRIPT_FILENAME'] ?? '') === __FILE__) {
    http_response_code(404);
    exit;
}

require_once __DIR__ . '/journal.php';

// A stored windows-1251 text as HTML text.
function page_text(string $cp1251): string
{
    return htmlspecialchars(utf8($cp1251), ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
}

// An entry's text: escaped, with the style codes [B] [I] [U] and line breaks shown.
function page_entry_text(string $cp1251): string
{
    $html = page_text($cp1251);
    $html = (string)preg_replace('~\[(/?)([BIU])\]~i', '<$1$2>', $html);
    $html = strtr($html, ['<B>' => '<b>', '</B>' => '</b>', '<I>' => '<i>', '</I>' => '</i>', '<U>' => '<u>',
        '</U>' => '</u>']);
    // Unbalanced codes must not spill into the rest of the page.
    foreach (['b', 'i', 'u'] as $tag) {
        $open = substr_count($html, "<$tag>") - substr_count($html, "</$tag>");
        $html .= str_repeat("</$tag>", max(0, $open));
    }
    return nl2br($html, false);
}

// A login from the address: browsers send UTF-8; a windows-1251 byte string is taken as it is.
function page_login(string $raw): string
{
    if ($raw !== '' && preg_match('//u', $raw) === 1) {
        $converted = @iconv('UTF-8', 'CP1251', $raw);
        return $converted === false ? $raw : $converted;
    }
    return $raw;
}

function page_url(string $query): string
{
    return '/journal.php?' . htmlspecialchars($query, ENT_QUOTES, 'UTF-8');
}

function page_journal_link(string $login): string
{
    return '<a href="' . page_url('login=' . rawurlencode(utf8($login))) . '">' . page_text($login) . '</a>';
}

/** @return array{0:int, 1:string} status and the whole page */
function page_html(int $status, string $title, string $body): array
{
    $title = htmlspecialchars($title, ENT_QUOTES, 'UTF-8');
    return [$status, "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
        . "<title>$title</title>\n"
        . "<style>body{font-family:sans-serif;max-width:46em;margin:1em auto;padding:0 1em}"
        . ".entry,.comment{border-top:1px solid #ccc;padding:.5em 0}.meta{color:#666;font-size:90%}"
        . ":target{background:#ffd}</style>\n</head>\n<body>\n"
        . "<p class=\"meta\"><a href=\"/\">Журналы</a> · <a href=\"/tulvari/\">Помощь</a></p>\n"
        . "<h1>$title</h1>\n$body</body>\n</html>\n"];
}

function page_not_found(string $what): array
{
    return page_html(404, 'Не найдено', '<p>' . htmlspecialchars($what, ENT_QUOTES, 'UTF-8') . "</p>\n");
}

function page_entry_html(array $entry, bool $withLink): string
{
    $title = $entry['title'] === '' ? 'Без заголовка' : utf8($entry['title']);
    $heading = htmlspecialchars($title, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
    if ($withLink) {
        $heading = '<a href="' . page_url('entry=' . (int)$entry['id']) . "\">$heading</a>";
    }
    $html = "<div class=\"entry\" id=\"entry{$entry['id']}\">\n<h2>$heading</h2>\n"
        . '<p class="meta">' . date('d.m.Y H:i', (int)$entry['time']);
    if (isset($entry['comments'])) {
        $html .= ' · комментариев: ' . (int)$entry['comments'];
    }
    return $html . "</p>\n<p>" . page_entry_text($entry['text']) . "</p>\n</div>\n";
}

function page_home(Journal $journal): array
{
    $items = '';
    foreach ($journal->users() as $user) {
        $items .= '<li>' . page_journal_link($user['login']) . ' (записей: ' . (int)$user['posts'] . ")</li>\n";
    }
    return page_html(200, 'Журналы', "<p>Справочный сервис журналов Quorvel.</p>\n"
        . ($items === '' ? "<p>Пока нет ни одного журнала.</p>\n" : "<ul>\n$items</ul>\n"));
}

function page_journal(Journal $journal, array $user): array
{
    $entries = '';
    foreach (array_reverse($journal->entriesOf((int)$user['id'])) as $entry) {
        // A closed entry is its author's own: this page has no login.
        if ((int)$entry['private'] === 0) {
            $entries .= page_entry_html($entry, true);
        }
    }
    $friendsLink = '<p class="meta"><a href="' . page_url('action=friends&login=' . rawurlencode(utf8($user['login'])))
        . "\">Друзья</a></p>\n";
    return page_html(200, 'Журнал ' . utf8($user['login']),
        $friendsLink . ($entries === '' ? "<p>Открытых записей нет.</p>\n" : $entries));
}

function page_friends(Journal $journal, array $user): array
{
    $items = '';
    foreach ($journal->friends((int)$user['id']) as $friend) {
        $items .= '<li>' . page_journal_link($friend['login']) . ' (записей: ' . (int)$friend['posts'] . ")</li>\n";
    }
    return page_html(200, 'Друзья ' . utf8($user['login']),
        $items === '' ? "<p>Список друзей пуст.</p>\n" : "<ul>\n$items</ul>\n");
}

function page_entry(Journal $journal, array $entry): array
{
    $author = $journal->userById((int)$entry['user_id']);
    $login = $author === null ? '' : $author['login'];
    if ((int)$entry['private'] !== 0) {
        return page_html(200, 'Закрытая запись', '<p>Эту запись журнала ' . page_journal_link($login)
            . " читает только её автор.</p>\n");
    }
    $comments = '';
    foreach ($journal->commentsOf((int)$entry['id']) as $comment) {
        $comments .= "<div class=\"comment\" id=\"comment{$comment['id']}\">\n<p class=\"meta\">"
            . page_journal_link($comment['author']) . ', ' . date('d.m.Y H:i', (int)$comment['created'])
            . "</p>\n<p>" . nl2br(page_text($comment['text']), false) . "</p>\n</div>\n";
    }
    return page_html(200, 'Запись в журнале ' . utf8($login), page_entry_html($entry, false)
        . "<h3>Комментарии</h3>\n" . ($comments === '' ? "<p>Комментариев нет.</p>\n" : $comments));
}

function page_help(): array
{
    return page_html(200, 'Как работать с дневниками', <<<'HTML'
        <ol>
        <li>Добавьте пользователя: «Дневник → Пользователи → Новый пользователь...» — ник вашего журнала.</li>
        <li>Впишите логин и пароль в «Файл → Настройки...».</li>
        <li>Получите список друзей: «Настройки», вкладка «Friends», кнопка «Получить с сервера».</li>
        <li>Включите «Проверять новые сообщения»: программа будет сама спрашивать о новых комментариях, письмах
        Zimlo и записях друзей. F5 проверяет сразу.</li>
        <li>«Новая запись» (Ctrl+Insert) пишет запись без сети; «Перенести в дневник» публикует её.</li>
        </ol>
        <p>Вкладка «Zimlo» — внутренняя почта: письма, ответы, пересылка, контакт-лист.</p>

        HTML);
}

/** @return array{0:int, 1:string} the page for a path and query, status included */
function page_for(string $path, array $query): array
{
    if ($path === '/tulvari/' || $path === '/tulvari') {
        return page_help();
    }
    $journal = new Journal(journal_default_db());
    if ($path === '/' || $path === '/index.php') {
        return page_home($journal);
    }
    $text = static fn (string $name): string => is_string($query[$name] ?? null) ? $query[$name] : '';
    if (isset($query['entry'])) {
        $entry = ctype_digit($text('entry')) ? $journal->findEntry((int)$text('entry')) : null;
        return $entry === null ? page_not_found('Нет такой записи.') : page_entry($journal, $entry);
    }
    if (isset($query['userid'])) {
        $user = ctype_digit($text('userid')) ? $journal->userById((int)$text('userid')) : null;
        return $user === null ? page_not_found('Нет такого журнала.') : page_journal($journal, $user);
    }
    $user = $journal->findUser(page_login($text('login')));
    if ($user === null) {
        return page_not_found('Нет такого журнала.');
    }
    return $text('action') === 'friends' ? page_friends($journal, $user) : page_journal($journal, $user);
}
