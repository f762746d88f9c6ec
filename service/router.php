<?php
// Router for PHP's built-in server: the journal script and the web pages the client opens, nothing else.
// Without it the server would also hand out the database and attachments under data/ and run admin.php for
// any visitor.

declare(strict_types=1);

$path = parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH);
if ($path === '/journal_client3.0.php') {
    return false;
}
header_remove('X-Powered-By');
if (in_array($path, ['/', '/index.php', '/journal.php', '/tulvari/', '/tulvari'], true)) {
    require __DIR__ . '/lib/pages.php';
    journal_error_handling();
    journal_local_timezone();
    try {
        [$status, $page] = page_for($path, $_GET);
    } catch (Throwable $e) {
        error_log('router.php: ' . $e);
        [$status, $page] = page_html(500, 'Ошибка сервера', "<p>Страница не получилась.</p>\n");
    }
    http_response_code($status);
    header('Content-Type: text/html; charset=utf-8');
    echo $page;
    return true;
}
header('Content-Type: text/plain; charset=windows-1251');
http_response_code(404);
echo "Not found\n";
return true;
