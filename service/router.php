<?php
// Router for PHP's built-in server: only the journal script is reachable. Without it the server would
// also hand out the database and attachments under data/ and run admin.php for any visitor.

declare(strict_types=1);

$path = parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH);
if ($path === '/journal_client3.0.php') {
    return false;
}
header_remove('X-Powered-By');
header('Content-Type: text/plain; charset=windows-1251');
if ($path === '/' || $path === '/index.php') {
    echo "Quorvel journal service.\nThe client talks to /journal_client3.0.php.\n";
    return true;
}
http_response_code(404);
echo "Not found\n";
return true;
