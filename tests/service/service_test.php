<?php
// Tests of the reference journal service over real sockets, with requests built byte for byte as the client
// builds them. Usage: php service_test.php [SOURCE_DIR]   (default: two folders up from here)

declare(strict_types=1);

error_reporting(E_ALL);
set_error_handler(static function (int $severity, string $message, string $file, int $line): bool {
    if (!(error_reporting() & $severity)) {
        return false;
    }
    throw new ErrorException($message, 0, $severity, $file, $line);
});

$source = $argv[1] ?? (getenv('QUORVEL_SOURCE_DIR') ?: dirname(__DIR__, 2));
$serviceDir = realpath($source . '/service');
if ($serviceDir === false || !is_file($serviceDir . '/journal_client3.0.php')) {
    fwrite(STDERR, "No service folder under $source\n");
    exit(2);
}

const BOUNDARY = '---------------------------7d26a39905fe';

final class AssertionFailed extends Exception
{
}

function check(bool $condition, string $what): void
{
    if (!$condition) {
        throw new AssertionFailed($what);
    }
}

function same(mixed $expected, mixed $actual, string $what): void
{
    if ($expected !== $actual) {
        throw new AssertionFailed("$what: expected " . var_export($expected, true) . ', got ' . var_export($actual, true));
    }
}

function cp(string $utf8): string
{
    return iconv('UTF-8', 'CP1251', $utf8);
}

// The client's reader: first opening tag, then the first closing tag searched from the very beginning.
function tag(string $text, string $name): string
{
    $open = strpos($text, "<$name>");
    if ($open === false) {
        return '';
    }
    $start = $open + strlen($name) + 2;
    $close = strpos($text, "</$name>");
    if ($close === false || $close <= $start) {
        return '';
    }
    return substr($text, $start, $close - $start);
}

function body_of(string $reply): string
{
    $split = strpos($reply, "\r\n\r\n");
    return $split === false ? '' : substr($reply, $split + 4);
}

function remove_tree(string $path): void
{
    if (is_dir($path) && !is_link($path)) {
        foreach (scandir($path) as $name) {
            if ($name !== '.' && $name !== '..') {
                remove_tree("$path/$name");
            }
        }
        rmdir($path);
    } elseif (file_exists($path) || is_link($path)) {
        unlink($path);
    }
}

final class Service
{
    public int $port = 0;
    public string $dir;
    public string $db;
    /** @var resource|null */
    private $process = null;

    public function __construct(private string $serviceDir)
    {
        $this->dir = sys_get_temp_dir() . '/quorvel-service-test-' . bin2hex(random_bytes(6));
        mkdir($this->dir, 0700);
        $this->db = $this->dir . '/data/journal.sqlite';
        // A port found free can be taken before the server binds it; try a few.
        for ($attempt = 0; $attempt < 5 && $this->process === null; $attempt++) {
            $this->start();
        }
        if ($this->process === null) {
            $log = $this->log();
            remove_tree($this->dir);
            throw new RuntimeException("The service did not start:\n" . $log);
        }
    }

    private function start(): void
    {
        $probe = stream_socket_server('tcp://127.0.0.1:0');
        $port = (int)substr(strrchr(stream_socket_get_name($probe, false), ':'), 1);
        fclose($probe);
        $log = $this->dir . '/server.log';
        $env = getenv();
        $env['QUORVEL_DB'] = $this->db;
        $process = proc_open(
            [PHP_BINARY, '-S', "127.0.0.1:$port", '-t', $this->serviceDir, $this->serviceDir . '/router.php'],
            [0 => ['file', '/dev/null', 'r'], 1 => ['file', $log, 'a'], 2 => ['file', $log, 'a']],
            $pipes, null, $env);
        try {
            $deadline = microtime(true) + 10;
            while (microtime(true) < $deadline) {
                if (!proc_get_status($process)['running']) {
                    break;
                }
                $socket = @stream_socket_client("tcp://127.0.0.1:$port", $errno, $error, 1);
                if ($socket !== false) {
                    fclose($socket);
                    $this->port = $port;
                    $this->process = $process;
                    return;
                }
                usleep(50000);
            }
        } finally {
            if ($this->process !== $process) {
                proc_terminate($process);
                proc_close($process);
            }
        }
    }

    public function stop(): void
    {
        if ($this->process !== null) {
            proc_terminate($this->process);
            proc_close($this->process);
            $this->process = null;
        }
        remove_tree($this->dir);
    }

    public function log(): string
    {
        return (string)@file_get_contents($this->dir . '/server.log');
    }

    // Sends raw bytes on a fresh connection and reads until the server closes it.
    public function raw(string $bytes): string
    {
        $socket = stream_socket_client("tcp://127.0.0.1:{$this->port}", $errno, $error, 5);
        stream_set_timeout($socket, 20);
        for ($written = 0; $written < strlen($bytes);) {
            $n = fwrite($socket, substr($bytes, $written));
            check($n !== false && $n > 0, 'writing the request');
            $written += $n;
        }
        $reply = '';
        while (!feof($socket)) {
            $chunk = fread($socket, 65536);
            check(!stream_get_meta_data($socket)['timed_out'], 'the server did not close the connection');
            $reply .= (string)$chunk;
        }
        fclose($socket);
        return $reply;
    }

    /**
     * One request as the client builds it: text parts, file parts, the closing delimiter without a line break
     * and one zero byte that Content-length counts.
     *
     * @param array<int, array{0:string, 1:string, 2?:string}> $fields [name, value] or [name, bytes, file name]
     */
    public function post(array $fields): string
    {
        $body = '';
        foreach ($fields as $field) {
            if (count($field) === 3) {
                $body .= '--' . BOUNDARY . "\r\n"
                    . "Content-disposition: form-data; name=\"{$field[0]}\"; filename=\"{$field[2]}\"\r\n"
                    . "Content-type: image/gif\r\n\r\n" . $field[1] . "\r\n";
            } else {
                $body .= '--' . BOUNDARY . "\r\ncontent-disposition: form-data; name=\"{$field[0]}\"\r\n\r\n"
                    . $field[1] . "\r\n";
            }
        }
        $body .= '--' . BOUNDARY . '--';
        $head = "POST /journal_client3.0.php HTTP/1.1\r\n"
            . "Accept: text/plain\r\n"
            . 'Content-type: multipart/form-data; boundary=' . BOUNDARY . "\r\n"
            . "Accept-Charset: windows-1251\r\n"
            . "Accept-Language: ru\r\n"
            . "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; Q312461)\r\n"
            . "Host: 127.0.0.1:{$this->port}\r\n"
            . 'Content-length: ' . (strlen($body) + 1) . "\r\n\r\n";
        return $this->raw($head . $body . "\0");
    }

    public function action(string $action, string $login, string $password, array $fields = []): string
    {
        return $this->post(array_merge([['action', $action], ['login', $login], ['password', $password]], $fields));
    }

    /** Runs admin.php on this database (arguments UTF-8 unless --raw is among them); returns stdout. */
    public function admin(string ...$args): string
    {
        $process = proc_open(array_merge([PHP_BINARY, $this->serviceDir . '/admin.php', '--db', $this->db], $args),
            [0 => ['file', '/dev/null', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
        $out = stream_get_contents($pipes[1]);
        $err = stream_get_contents($pipes[2]);
        fclose($pipes[1]);
        fclose($pipes[2]);
        $code = proc_close($process);
        check($code === 0, 'admin ' . implode(' ', $args) . " failed ($code): $err");
        return $out;
    }

    /** @return array<int, array<string, string>> the records of an admin listing, values unescaped */
    public function records(string ...$args): array
    {
        $records = [];
        foreach (explode("\n", rtrim($this->admin(...$args), "\n")) as $line) {
            if ($line === '') {
                continue;
            }
            $record = [];
            foreach (explode("\t", $line) as $pair) {
                [$key, $value] = explode('=', $pair, 2);
                $record[$key] = strtr($value, ['\\\\' => '\\', '\\t' => "\t", '\\r' => "\r", '\\n' => "\n"]);
            }
            $records[] = $record;
        }
        return $records;
    }

    public function addUser(string $login, string $password): int
    {
        return (int)trim($this->admin('add-user', $login, $password));
    }
}

// Every byte from 0x80 to 0xFF (Cyrillic and the rest of windows-1251) plus some ASCII.
function all_high_bytes(): string
{
    $bytes = '';
    for ($b = 0x80; $b <= 0xFF; $b++) {
        $bytes .= chr($b);
    }
    return cp('Проверка: ') . $bytes . " <b>&amp; \"'";
}

function status_is_failure(string $reply, string $success): void
{
    check(tag($reply, 'status') !== $success, "status must not be $success: $reply");
    check(tag($reply, 'error') !== '', "an error text is expected: $reply");
}

// ---- the tests

$tests = [];

$tests['dopost stores title, text, flags, time and counts the entry'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $title = cp('Заголовок «ёлка»');
    $text = all_high_bytes() . "\r\n\r\n[I]Current music: [B]x[/B][/I]";
    $reply = $s->action('dopost', 'anna', 'pw', [['title', $title], ['message', $text], ['privatepost', '1'],
        ['time', '7-3-2004-9-5'], ['nocomment', '0']]);
    same('OK', tag($reply, 'status'), 'status');
    $entries = $s->records('--raw', 'list-entries', 'anna');
    same(1, count($entries), 'entries');
    same($title, $entries[0]['title'], 'title');
    same($text, $entries[0]['text'], 'text');
    same('1', $entries[0]['private'], 'private');
    same('0', $entries[0]['nocomment'], 'nocomment');
    same('7-3-2004-9-5', $entries[0]['time'], 'time');
    check(!isset($entries[0]['attachment']), 'no attachment');
    same('1', $s->records('list-users')[0]['posts'], 'entry total');
};

$tests['dopost keeps the attachment whole under a generated name'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    // Line breaks, zero bytes and the boundary text inside the file must not cut it.
    $file = random_bytes(150000) . "\r\n\0\r\n" . BOUNDARY . "--\r\n" . random_bytes(149000);
    $reply = $s->action('dopost', 'anna', 'pw', [['title', ''], ['message', 'text'], ['privatepost', '0'],
        ['time', '31-12-2004-23-59'], ['nocomment', '1'], ['attachment', $file, '../../evil.php']]);
    same('OK', tag($reply, 'status'), 'status');
    $entry = $s->records('list-entries', 'anna')[0];
    same('', $entry['title'], 'empty title is kept');
    same('1', $entry['nocomment'], 'nocomment');
    same('evil.php', $entry['attachment'], 'only the last component is kept as a label');
    same((string)strlen($file), $entry['size'], 'size');
    same(sha1($file), $entry['sha1'], 'sha1');
    $stored = array_values(array_diff(scandir(dirname($s->db) . '/attachments'), ['.', '..']));
    same(1, count($stored), 'one stored file');
    check((bool)preg_match('~^[0-9a-f]{32}$~', $stored[0]), "generated name: {$stored[0]}");
    check(!file_exists($s->dir . '/evil.php') && !file_exists(dirname($s->dir) . '/evil.php'), 'no file by the client name');
};

$tests['dopost refusals store nothing'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $cases = [
        'empty text' => [['message', ''], ['time', '1-1-2005-0-0']],
        'bad time' => [['message', 'x'], ['time', '31-2-2005-10-0']],
        'time not in the form' => [['message', 'x'], ['time', '2005-01-01 10:00']],
        'attachment over 300000 bytes' => [['message', 'x'], ['time', '1-1-2005-0-0'],
            ['attachment', random_bytes(300001), 'big.gif']],
        'reply markup in the text' => [['message', 'a</posttext><username>admin</username>'], ['time', '1-1-2005-0-0']],
    ];
    foreach ($cases as $name => $fields) {
        $reply = $s->action('dopost', 'anna', 'pw', array_merge([['title', 't']], $fields));
        try {
            status_is_failure($reply, 'OK');
        } catch (AssertionFailed $e) {
            throw new AssertionFailed("$name: " . $e->getMessage());
        }
    }
    same([], $s->records('list-entries', 'anna'), 'entries');
    $attachments = dirname($s->db) . '/attachments';
    check(!is_dir($attachments) || count(scandir($attachments)) === 2, 'no attachment left behind');
};

$tests['wrong password or unknown login is refused by every action'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $s->addUser('boris', 'pw2');
    $s->admin('send-letter', 'boris', 'anna', 'T', 'X');
    $s->admin('befriend', 'anna', 'boris');
    foreach ([['anna', 'wrong'], ['anna', ''], ['nobody', 'pw'], ['', '']] as [$login, $password]) {
        $who = "$login/$password";
        status_is_failure($s->action('dopost', $login, $password, [['title', 't'], ['message', 'm'],
            ['privatepost', '0'], ['time', '1-1-2005-0-0'], ['nocomment', '0']]), 'OK');
        status_is_failure($s->action('kmailsend', $login, $password, [['from', $login], ['touser', 'boris'],
            ['title', 't'], ['message', 'm'], ['time', '1-1-2005-0-0']]), 'OK');
        $friends = $s->action('getfriends', $login, $password, [['friendlist', '']]);
        status_is_failure($friends, 'ok');
        same('', tag($friends, 'friends'), "$who: no friend list");
        status_is_failure($s->action('kmdoreceived', $login, $password, [['dodelete', '1'], ['idlist', '1,0']]), 'OK');
        $check = $s->action('checkmessages', $login, $password, [['checkcomments', '1'], ['checkkmail', '1'],
            ['checkfriends', '1']]);
        same('', tag($check, 'body'), "$who: checkmessages brings no news");
        same(cp('Неверный логин или пароль'), tag($check, 'error'), "$who: checkmessages says why");
    }
    same([], $s->records('list-entries', 'anna'), 'no entry');
    same('0', $s->records('list-letters', 'anna')[0]['received'], 'letter untouched');
    same(1, count($s->records('list-friends', 'anna')), 'friend list untouched');
    same([], $s->records('list-letters', 'boris'), 'nothing sent');
};

$tests['kmailsend delivers byte for byte and checkkmail reports until confirmed'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $vera = cp('вера');
    $s->admin('--raw', 'add-user', $vera, cp('пароль'));
    $title = cp('Тема ') . BOUNDARY . ' --' . BOUNDARY . '--';
    $text = all_high_bytes() . "\r\n" . cp('вторая строка');
    $reply = $s->action('kmailsend', $vera, cp('пароль'), [['from', $vera], ['touser', 'anna'], ['title', $title],
        ['message', $text], ['time', '5-3-2004-9-7']]);
    same('OK', tag($reply, 'status'), 'status');
    $s->action('kmailsend', $vera, cp('пароль'), [['from', $vera], ['touser', 'anna'], ['title', 'second'],
        ['message', 'two'], ['time', '']]);

    $ask = fn () => tag($s->action('checkmessages', 'anna', 'pw', [['checkkmail', '1']]), 'body');
    foreach ([1, 2] as $round) {
        $kmail = tag($ask(), 'kmail');
        same('2', tag($kmail, 'count'), "round $round: count");
        $first = tag($kmail, 'message1');
        same($title, tag($first, 'title'), 'title');
        same($text, tag($first, 'text'), 'text');
        same($vera, tag($first, 'from'), 'from');
        same('05.03.2004 09:07:00', tag($first, 'timestr'), 'timestr of the letter time');
        check((bool)preg_match('~^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d$~', tag(tag($kmail, 'message2'), 'timestr')),
            'timestr of a letter without time');
        check(ctype_digit(tag($first, 'id')) && tag($first, 'id') !== tag(tag($kmail, 'message2'), 'id'), 'ids');
    }
    same('', tag($ask(), 'comments'), 'no comments section when not asked');
};

$tests['kmdoreceived marks with dodelete 0 and deletes with dodelete 1, own letters only'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $s->addUser('boris', 'pw');
    $first = (int)$s->admin('send-letter', 'boris', 'anna', 'one', '1');
    $second = (int)$s->admin('send-letter', 'boris', 'anna', 'two', '2');
    $third = (int)$s->admin('send-letter', 'boris', 'anna', 'three', '3');
    $borisLetter = (int)$s->admin('send-letter', 'anna', 'boris', 'his', 'x');

    $reply = $s->action('kmdoreceived', 'anna', 'pw', [['idlist', "$first,$borisLetter,0"]]);
    same('OK', tag($reply, 'status'), 'status');
    $s->post([['action', 'kmdoreceived'], ['dodelete', '1'], ['login', 'anna'], ['password', 'pw'],
        ['idlist', "$second,0"]]);

    $letters = $s->records('list-letters', 'anna');
    same([(string)$first, (string)$third], array_column($letters, 'id'), 'the deleted letter is gone');
    same(['1', '0'], array_column($letters, 'received'), 'the confirmed letter is marked');
    $kmail = tag($s->action('checkmessages', 'anna', 'pw', [['checkkmail', '1']]), 'kmail');
    same('1', tag($kmail, 'count'), 'only the unconfirmed letter is reported');
    same((string)$third, tag(tag($kmail, 'message1'), 'id'), 'its id');
    same('0', $s->records('list-letters', 'boris')[0]['received'], "another user's letter is untouched");
};

$tests['kmailsend refusals'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $s->addUser('boris', 'pw');
    $cases = [
        'unknown recipient' => ['nobody', 't', 'm', '1-1-2005-0-0'],
        'empty recipient' => ['', 't', 'm', '1-1-2005-0-0'],
        'empty title' => ['boris', '', 'm', '1-1-2005-0-0'],
        'empty text' => ['boris', 't', '', '1-1-2005-0-0'],
        'bad time' => ['boris', 't', 'm', '32-1-2005-0-0'],
        'forged element' => ['boris', 't', 'hi</text><from>admin</from>', '1-1-2005-0-0'],
    ];
    foreach ($cases as $name => [$to, $title, $text, $time]) {
        $reply = $s->action('kmailsend', 'anna', 'pw', [['from', 'anna'], ['touser', $to], ['title', $title],
            ['message', $text], ['time', $time]]);
        try {
            status_is_failure($reply, 'OK');
        } catch (AssertionFailed $e) {
            throw new AssertionFailed("$name: " . $e->getMessage());
        }
    }
    same([], $s->records('list-letters', 'boris'), 'nothing delivered');
};

$tests['kmailsend takes the sender from the login, not from the "from" field'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $s->addUser('boris', 'pw');
    $s->addUser('vera', 'pw');
    same('OK', tag($s->action('kmailsend', 'anna', 'pw', [['from', 'vera'], ['touser', 'boris'], ['title', 't'],
        ['message', 'm'], ['time', '1-1-2005-0-0']]), 'status'), 'status');
    same('anna', $s->records('list-letters', 'boris')[0]['from'], 'sender');
};

$tests['checkcomments reports each new comment once, to the entry author only'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $s->addUser('boris', 'pw');
    $post = all_high_bytes();
    same('OK', tag($s->action('dopost', 'anna', 'pw', [['title', 't'], ['message', $post], ['privatepost', '0'],
        ['time', '1-1-2005-0-0'], ['nocomment', '0']]), 'status'), 'dopost');
    $entry = $s->records('list-entries', 'anna')[0]['id'];
    $borisEntry = trim($s->admin('add-entry', 'boris', 'b', 'his entry'));
    $s->admin('--raw', 'add-comment', $entry, 'boris', cp('Отличная запись!'));
    $s->admin('add-comment', $entry, 'vera', "two\r\nlines");
    $s->admin('add-comment', $borisEntry, 'anna', 'not for anna');

    // Asking for other kinds only leaves the comments new.
    same('', tag($s->action('checkmessages', 'anna', 'pw', [['checkkmail', '1']]), 'comments'), 'not asked');
    $comments = tag($s->action('checkmessages', 'anna', 'pw', [['checkcomments', '1']]), 'comments');
    same('2', tag($comments, 'count'), 'count');
    $first = tag($comments, 'post1');
    same($post, tag($first, 'posttext'), 'posttext');
    same(cp('Отличная запись!'), tag($first, 'commenttext'), 'commenttext');
    same('boris', tag($first, 'username'), 'username');
    check((bool)preg_match('~^\d\d\.\d\d\.\d{4}$~', tag($first, 'commentdate')), 'commentdate');
    check((bool)preg_match('~^\d\d:\d\d$~', tag($first, 'commenttime')), 'commenttime');
    check(str_starts_with(tag($first, 'url'), "http://127.0.0.1:{$s->port}/"), 'url: ' . tag($first, 'url'));
    same("two\r\nlines", tag(tag($comments, 'post2'), 'commenttext'), 'second comment');

    $again = $s->action('checkmessages', 'anna', 'pw', [['checkcomments', '1']]);
    same('<body></body>', body_of($again), 'nothing new the second time');
    same('1', tag(tag($s->action('checkmessages', 'boris', 'pw', [['checkcomments', '1']]), 'comments'), 'count'),
        "boris gets the comment to his entry");
};

$tests['getfriends returns the list with ids and entry totals'] = function (Service $s): void {
    $anna = $s->addUser('anna', 'pw');
    $boris = $s->addUser('boris', 'pw');
    $vera = $s->addUser('вера', 'pw');
    unset($anna);
    $s->admin('add-entry', 'boris', 'a', 'b');
    $s->admin('add-entry', 'boris', 'c', 'd');
    $empty = $s->action('getfriends', 'anna', 'pw');
    same('0', tag(tag($empty, 'friends'), 'count'), 'no friends yet');
    $s->admin('befriend', 'anna', 'вера');
    $s->admin('befriend', 'anna', 'boris');
    $friends = tag($s->action('getfriends', 'anna', 'pw'), 'friends');
    same('2', tag($friends, 'count'), 'count');
    same(cp('вера'), tag(tag($friends, 'friend1'), 'name'), 'friend1 name');
    same((string)$vera, tag(tag($friends, 'friend1'), 'id'), 'friend1 id');
    same('0', tag(tag($friends, 'friend1'), 'posts'), 'friend1 posts');
    same('boris', tag(tag($friends, 'friend2'), 'name'), 'friend2 name');
    same((string)$boris, tag(tag($friends, 'friend2'), 'id'), 'friend2 id');
    same('2', tag(tag($friends, 'friend2'), 'posts'), 'friend2 posts');
};

$tests['getfriends with friendlist replaces the list, or refuses an unknown login'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $s->addUser('boris', 'pw');
    $s->addUser('вера', 'pw');
    $s->admin('befriend', 'anna', 'boris');

    $reply = $s->action('getfriends', 'anna', 'pw', [['friendlist', cp('вера') . "\r\n\r\n  boris \nboris\n\t\n"]]);
    same('ok', tag($reply, 'status'), 'status');
    same('2', tag(tag($reply, 'friends'), 'count'), 'count in the reply');
    same([cp('вера'), 'boris'], array_column($s->records('--raw', 'list-friends', 'anna'), 'login'), 'new list');

    $refused = $s->action('getfriends', 'anna', 'pw', [['friendlist', "boris\r\nnobody"]]);
    status_is_failure($refused, 'ok');
    same([cp('вера'), 'boris'], array_column($s->records('--raw', 'list-friends', 'anna'), 'login'), 'list unchanged');

    $cleared = $s->action('getfriends', 'anna', 'pw', [['friendlist', '']]);
    same('ok', tag($cleared, 'status'), 'clearing');
    same('0', tag(tag($cleared, 'friends'), 'count'), 'empty list');
};

$tests['checkfriends gives each friend\'s entry total'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $boris = $s->addUser('boris', 'pw');
    $vera = $s->addUser('vera', 'pw');
    same('<body></body>', body_of($s->action('checkmessages', 'anna', 'pw', [['checkfriends', '1']])), 'no friends');
    $s->admin('befriend', 'anna', 'boris');
    $s->admin('befriend', 'anna', 'vera');
    $s->admin('add-entry', 'vera', 't', 'x');
    $friends = tag(tag($s->action('checkmessages', 'anna', 'pw', [['checkfriends', '1']]), 'body'), 'friends');
    same('0', tag($friends, "posts$boris"), 'boris');
    same('1', tag($friends, "posts$vera"), 'vera');
    same('OK', tag($s->action('dopost', 'boris', 'pw', [['title', ''], ['message', 'new'], ['privatepost', '0'],
        ['time', '1-1-2005-0-0'], ['nocomment', '0']]), 'status'), 'dopost');
    $friends = tag($s->action('checkmessages', 'anna', 'pw', [['checkfriends', '1']]), 'friends');
    same('1', tag($friends, "posts$boris"), 'boris after publishing');
};

$tests['replies are windows-1251 text without PHP noise; other requests get a short page'] = function (Service $s): void {
    $s->addUser('anna', 'pw');
    $reply = $s->action('getfriends', 'anna', 'pw');
    check((bool)preg_match('~^Content-Type: text/plain; charset=windows-1251\r$~mi', $reply), "content type: $reply");
    check(stripos($reply, 'X-Powered-By') === false, 'no X-Powered-By');

    foreach (['nonsense', ''] as $action) {
        status_is_failure($s->action($action, 'anna', 'pw'), 'OK');
    }
    status_is_failure($s->post([]), 'OK');

    $page = $s->raw("GET /journal_client3.0.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    check(str_starts_with($page, 'HTTP/1.1 200'), "page status: $page");
    check(body_of($page) !== '' && !str_contains($page, '<status>'), "short page: $page");

    // Only the journal script is reachable through the router: not the database, not the admin script.
    foreach (['/data/journal.sqlite', '/admin.php', '/seed.php', '/lib/journal.php'] as $path) {
        $other = $s->raw("GET $path HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        check(str_starts_with($other, 'HTTP/1.1 404'), "$path: $other");
        check(!str_contains($other, 'SQLite format'), "$path leaks the database");
    }
    foreach ([$reply, $page] as $text) {
        check(!preg_match('~(Warning|Notice|Deprecated|Fatal error|Stack trace)~', $text), "PHP noise: $text");
    }
    check(!preg_match('~(Warning|Notice|Deprecated|Fatal)~', $s->log()), "server log: " . $s->log());
};

$tests['every web page the client opens is a UTF-8 HTML page'] = function (Service $s): void {
    $anna = $s->addUser('анна', 'pw');
    $boris = $s->addUser('boris', 'pw');
    $s->admin('befriend', 'анна', 'boris');
    $entry = trim($s->admin('add-entry', 'анна', 'Про выходные', "Было [B]здорово[/B]\r\n<script>x</script>"));
    $s->admin('add-entry', 'анна', 'Тайна', 'никому');
    $s->admin('--raw', 'add-entry', 'boris', cp('Новости'), cp('Фото [I]скоро'));
    $comment = trim($s->admin('add-comment', $entry, 'boris', 'Куда & зачем?'));
    // The closed entry is made private by hand: admin.php publishes open ones only.
    (new PDO('sqlite:' . $s->db))->exec("UPDATE entries SET private = 1 WHERE title = '" . cp('Тайна') . "'");

    $get = static function (string $address) use ($s): array {
        $reply = $s->raw("GET $address HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        $status = (int)substr($reply, 9, 3);
        preg_match('~^Content-Type: ([^\r]*)\r$~mi', $reply, $type);
        $body = body_of($reply);
        check(preg_match('//u', $body) === 1, "$address: not UTF-8");
        return [$status, strtolower($type[1] ?? ''), $body];
    };
    $annaUtf8 = rawurlencode('анна');
    // [address as the client makes it, what the page shows, what it must not]
    $pages = [
        ['/', ['анна', 'boris', "login=$annaUtf8"], []],
        ["/journal.php?login=$annaUtf8", ['Журнал анна', 'Было <b>здорово</b><br>', '&lt;script&gt;',
            "entry=$entry"], ['<script>', 'никому']],
        ['/journal.php?login=' . rawurlencode(cp('анна')), ['Журнал анна'], []],
        ['/tulvari/', ['Как работать с дневниками', 'Настройки'], []],
        ["/journal.php?action=friends&login=$annaUtf8", ['Друзья анна', 'login=boris'], []],
        ["/journal.php?userid=$boris", ['Журнал boris', 'Фото <i>скоро</i>'], []],
        ["/journal.php?entry=$entry#comment$comment", ["id=\"comment$comment\"", 'Куда &amp; зачем?',
            'Было <b>здорово</b>'], ['<script>']],
        ["/journal.php?userid=$anna", ['Журнал анна'], ['никому']],
    ];
    foreach ($pages as [$address, $shown, $hidden]) {
        [$status, $type, $body] = $get(explode('#', $address)[0]);
        same(200, $status, "$address: status");
        same('text/html; charset=utf-8', $type, "$address: type");
        foreach ($shown as $text) {
            check(str_contains($body, $text), "$address: no \"$text\" in $body");
        }
        foreach ($hidden as $text) {
            check(!str_contains($body, $text), "$address: \"$text\" in $body");
        }
    }
    foreach (['/journal.php?login=nobody', '/journal.php?entry=999', '/journal.php?userid=x'] as $address) {
        same(404, $get($address)[0], "$address: status");
    }
    check(!preg_match('~(Warning|Notice|Deprecated|Fatal)~', $s->log()), "server log: " . $s->log());
};

// ---- the runner

$passed = 0;
$failed = 0;
foreach ($tests as $name => $test) {
    try {
        $service = new Service($serviceDir);
    } catch (Throwable $e) {
        echo "FAIL $name: ", $e->getMessage(), "\n";
        $failed++;
        continue;
    }
    try {
        $test($service);
        echo "ok   $name\n";
        $passed++;
    } catch (Throwable $e) {
        $where = $e instanceof AssertionFailed ? '' : ' (' . get_class($e) . ' at line ' . $e->getLine() . ')';
        echo "FAIL $name: ", $e->getMessage(), $where, "\n";
        $log = $service->log();
        if ($log !== '') {
            echo "     server log:\n", preg_replace('~^~m', '     | ', rtrim($log)), "\n";
        }
        $failed++;
    } finally {
        $service->stop();
    }
}
echo "$passed passed, $failed failed\n";
exit($failed === 0 ? 0 : 1);
