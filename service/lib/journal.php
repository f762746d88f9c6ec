<?php
// The journal's data: users, entries, comments, letters and friend lists in one SQLite file.
// Every text is kept as the windows-1251 bytes the client sent and handed back unchanged.

declare(strict_types=1);

if (PHP_SAPI !== 'cli' && realpath($_SERVER['SCRIPT_FILENAME'] ?? '') === __FILE__) {
    http_response_code(404);
    exit;
}

// A failure the user should read; the message is windows-1251 text, like every stored text.
final class JournalError extends RuntimeException
{
    // $format is UTF-8 with %s for windows-1251 values that are put in as they are.
    public static function make(string $format, string ...$values): self
    {
        return new self(sprintf(cp($format), ...$values));
    }
}

// UTF-8 → windows-1251; a character with no windows-1251 form is an error, not a "?".
function cp(string $utf8): string
{
    $result = @iconv('UTF-8', 'CP1251', $utf8);
    if ($result === false) {
        throw new JournalError('The text has characters that windows-1251 cannot hold');
    }
    return $result;
}

// windows-1251 → UTF-8; the one unassigned byte, 0x98, becomes U+0098.
function utf8(string $cp1251): string
{
    $pieces = array_map(static fn (string $piece): string => (string)iconv('CP1251', 'UTF-8', $piece),
        explode("\x98", $cp1251));
    return implode("\u{0098}", $pieces);
}

// Warnings become exceptions, so none of them can slip into a reply.
function journal_error_handling(): void
{
    error_reporting(E_ALL);
    ini_set('display_errors', PHP_SAPI === 'cli' ? 'stderr' : '0');
    ini_set('log_errors', '1');
    set_error_handler(static function (int $severity, string $message, string $file, int $line): bool {
        if (!(error_reporting() & $severity)) {
            return false;
        }
        throw new ErrorException($message, 0, $severity, $file, $line);
    });
}

// PHP itself ignores the system's zone and runs in UTC; dates here are server local time.
function journal_local_timezone(): void
{
    if ((string)ini_get('date.timezone') !== '') {
        return;
    }
    $candidates = [(string)getenv('TZ')];
    $link = @readlink('/etc/localtime');
    if (is_string($link) && ($pos = strpos($link, 'zoneinfo/')) !== false) {
        $candidates[] = substr($link, $pos + strlen('zoneinfo/'));
    }
    if (is_readable('/etc/timezone')) {
        $candidates[] = trim((string)file_get_contents('/etc/timezone'));
    }
    foreach ($candidates as $zone) {
        $zone = ltrim($zone, ':');
        if ($zone !== '' && in_array($zone, timezone_identifiers_list(DateTimeZone::ALL_WITH_BC), true)) {
            date_default_timezone_set($zone);
            return;
        }
    }
    date_default_timezone_set('UTC');
}

// Largest attachment accepted; the client refuses bigger files before sending.
const JOURNAL_MAX_ATTACHMENT = 300000;

// The client cuts replies by the first <name> and </name> of each element, with no escaping, so a
// stored text holding one of these tags would let its writer forge or hide parts of someone's reply.
const JOURNAL_RESERVED_TAG = '~</?(?:status|error|body|comments|kmail|friends|count|posttext|commenttext|url'
    . '|commentdate|commenttime|username|id|title|text|timestr|from|name|posts\d*|post\d+|message\d+|friend\d+)>~';

function journal_check_markup(string $text): void
{
    if (preg_match(JOURNAL_RESERVED_TAG, $text, $match)) {
        throw JournalError::make('Текст содержит служебный тег %s, уберите его', $match[0]);
    }
}

// Logins travel in replies and in comma- and line-separated lists.
function journal_check_login(string $login): void
{
    if ($login === '' || strlen($login) > 64 || preg_match('~[\x00-\x1f\x7f<>,]~', $login)
        || trim($login, " \t") !== $login) {
        throw JournalError::make('Недопустимый логин "%s"', $login);
    }
}

// "d-m-yyyy-h-n" (no leading zeros needed) as server local time; null when it is no such time.
function journal_parse_time(string $text): ?int
{
    if (!preg_match('~^(\d{1,2})-(\d{1,2})-(\d{4})-(\d{1,2})-(\d{1,2})$~', $text, $m)) {
        return null;
    }
    [$day, $month, $year, $hour, $minute] = array_map('intval', array_slice($m, 1));
    if (!checkdate($month, $day, $year) || $hour > 23 || $minute > 59) {
        return null;
    }
    return mktime($hour, $minute, 0, $month, $day, $year);
}

// The form of "timestr" in letters.
function journal_timestr(int $time): string
{
    return date('d.m.Y H:i:s', $time);
}

function journal_default_db(): string
{
    $fromEnv = getenv('QUORVEL_DB');
    return ($fromEnv !== false && $fromEnv !== '') ? $fromEnv : dirname(__DIR__) . '/data/journal.sqlite';
}

final class Journal
{
    private PDO $db;
    private string $attachmentDir;

    public function __construct(string $dbPath)
    {
        $folder = dirname($dbPath);
        if (!is_dir($folder) && !@mkdir($folder, 0700, true) && !is_dir($folder)) {
            throw new RuntimeException("Cannot create the data folder $folder");
        }
        $this->attachmentDir = $folder . '/attachments';
        $isNew = !file_exists($dbPath);
        $this->db = new PDO('sqlite:' . $dbPath, null, null, [
            PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
            PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
            PDO::ATTR_TIMEOUT => 10,
            PDO::ATTR_STRINGIFY_FETCHES => false,
        ]);
        $this->db->exec('PRAGMA foreign_keys = ON');
        $this->createSchema();
        if ($isNew) {
            // It holds password hashes and everyone's letters.
            @chmod($dbPath, 0600);
        }
    }

    private function createSchema(): void
    {
        // AUTOINCREMENT: an id is never given twice, so a late confirmation of a deleted
        // letter cannot touch a newer one.
        $this->db->exec(<<<'SQL'
            CREATE TABLE IF NOT EXISTS users (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                login TEXT NOT NULL UNIQUE,
                password_hash TEXT NOT NULL,
                created INTEGER NOT NULL
            );
            CREATE TABLE IF NOT EXISTS entries (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                title TEXT NOT NULL,
                text TEXT NOT NULL,
                private INTEGER NOT NULL DEFAULT 0,
                nocomment INTEGER NOT NULL DEFAULT 0,
                time_text TEXT NOT NULL,
                time INTEGER NOT NULL,
                created INTEGER NOT NULL,
                attach_name TEXT,
                attach_file TEXT,
                attach_size INTEGER,
                attach_sha1 TEXT
            );
            CREATE INDEX IF NOT EXISTS entries_user ON entries(user_id);
            CREATE TABLE IF NOT EXISTS comments (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
                author TEXT NOT NULL,
                text TEXT NOT NULL,
                created INTEGER NOT NULL,
                reported INTEGER NOT NULL DEFAULT 0
            );
            CREATE INDEX IF NOT EXISTS comments_entry ON comments(entry_id);
            CREATE TABLE IF NOT EXISTS letters (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                from_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                to_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                title TEXT NOT NULL,
                text TEXT NOT NULL,
                written INTEGER NOT NULL,
                created INTEGER NOT NULL,
                received INTEGER NOT NULL DEFAULT 0
            );
            CREATE INDEX IF NOT EXISTS letters_to ON letters(to_id);
            CREATE TABLE IF NOT EXISTS friends (
                user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                friend_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                position INTEGER NOT NULL,
                PRIMARY KEY (user_id, friend_id)
            );
            SQL);
    }

    /** @return mixed[] */
    private function all(string $sql, array $params = []): array
    {
        $statement = $this->db->prepare($sql);
        $statement->execute($params);
        return $statement->fetchAll();
    }

    private function one(string $sql, array $params = []): ?array
    {
        $statement = $this->db->prepare($sql);
        $statement->execute($params);
        $row = $statement->fetch();
        return $row === false ? null : $row;
    }

    private function run(string $sql, array $params = []): int
    {
        $statement = $this->db->prepare($sql);
        $statement->execute($params);
        return $statement->rowCount();
    }

    private function inTransaction(callable $work): mixed
    {
        $this->db->beginTransaction();
        try {
            $result = $work();
            $this->db->commit();
            return $result;
        } catch (Throwable $e) {
            $this->db->rollBack();
            throw $e;
        }
    }

    // ---- users

    public function findUser(string $login): ?array
    {
        return $this->one('SELECT id, login, password_hash FROM users WHERE login = ?', [$login]);
    }

    public function userById(int $id): ?array
    {
        return $this->one('SELECT id, login FROM users WHERE id = ?', [$id]);
    }

    public function requireUser(string $login): array
    {
        $user = $this->findUser($login);
        if ($user === null) {
            throw JournalError::make('Нет пользователя с логином "%s"', $login);
        }
        return $user;
    }

    // The user when login and password match, else null.
    public function authenticate(string $login, string $password): ?array
    {
        $user = $this->findUser($login);
        if ($user === null || !password_verify($password, $user['password_hash'])) {
            return null;
        }
        return $user;
    }

    public function addUser(string $login, string $password): int
    {
        journal_check_login($login);
        if ($password === '') {
            throw JournalError::make('Пароль не должен быть пустым');
        }
        if ($this->findUser($login) !== null) {
            throw JournalError::make('Пользователь "%s" уже есть', $login);
        }
        $this->run('INSERT INTO users (login, password_hash, created) VALUES (?, ?, ?)',
            [$login, password_hash($password, PASSWORD_DEFAULT), time()]);
        return (int)$this->db->lastInsertId();
    }

    public function setPassword(string $login, string $password): void
    {
        $user = $this->requireUser($login);
        if ($password === '') {
            throw JournalError::make('Пароль не должен быть пустым');
        }
        $this->run('UPDATE users SET password_hash = ? WHERE id = ?',
            [password_hash($password, PASSWORD_DEFAULT), $user['id']]);
    }

    /** @return array<int, array{id:int, login:string, posts:int}> */
    public function users(): array
    {
        return $this->all('SELECT u.id, u.login, (SELECT COUNT(*) FROM entries e WHERE e.user_id = u.id) AS posts
                           FROM users u ORDER BY u.id');
    }

    // ---- entries

    /**
     * @param array{name:string, path:string, uploaded:bool}|null $attachment the file to keep with the entry
     */
    public function addEntry(int $userId, string $title, string $text, bool $private, bool $noComment,
                             string $timeText, ?array $attachment = null): int
    {
        if ($text === '') {
            throw JournalError::make('Текст записи пустой');
        }
        journal_check_markup($text);
        if ($timeText === '') {
            $time = time();
            $timeText = date('j-n-Y-G-', $time) . (int)date('i', $time);
        } else {
            $time = journal_parse_time($timeText);
            if ($time === null) {
                throw JournalError::make('Неверное время записи "%s"', $timeText);
            }
        }

        $stored = null;
        if ($attachment !== null) {
            $stored = $this->storeAttachment($attachment);
        }
        try {
            $this->run('INSERT INTO entries (user_id, title, text, private, nocomment, time_text, time, created,
                                             attach_name, attach_file, attach_size, attach_sha1)
                        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
                [$userId, $title, $text, (int)$private, (int)$noComment, $timeText, $time, time(),
                 $stored['name'] ?? null, $stored['file'] ?? null, $stored['size'] ?? null, $stored['sha1'] ?? null]);
            return (int)$this->db->lastInsertId();
        } catch (Throwable $e) {
            if ($stored !== null) {
                @unlink($this->attachmentDir . '/' . $stored['file']);
            }
            throw $e;
        }
    }

    /** @return array{name:string, file:string, size:int, sha1:string} */
    private function storeAttachment(array $attachment): array
    {
        $size = filesize($attachment['path']);
        if ($size > JOURNAL_MAX_ATTACHMENT) {
            throw JournalError::make('Вложенный файл больше 300 кб');
        }
        if (!is_dir($this->attachmentDir)) {
            mkdir($this->attachmentDir, 0700, true);
        }
        // Never the client's name: that is only a label kept in the database.
        $file = bin2hex(random_bytes(16));
        $target = $this->attachmentDir . '/' . $file;
        $moved = $attachment['uploaded'] ? move_uploaded_file($attachment['path'], $target)
                                         : copy($attachment['path'], $target);
        if (!$moved) {
            throw new RuntimeException('Cannot store the attachment');
        }
        chmod($target, 0600);
        $name = basename(str_replace('\\', '/', $attachment['name']));
        return ['name' => $name, 'file' => $file, 'size' => (int)filesize($target), 'sha1' => sha1_file($target)];
    }

    public function entryCount(int $userId): int
    {
        return (int)$this->one('SELECT COUNT(*) AS n FROM entries WHERE user_id = ?', [$userId])['n'];
    }

    public function findEntry(int $entryId): ?array
    {
        return $this->one('SELECT * FROM entries WHERE id = ?', [$entryId]);
    }

    public function entriesOf(int $userId): array
    {
        return $this->all('SELECT e.*, (SELECT COUNT(*) FROM comments c WHERE c.entry_id = e.id) AS comments
                           FROM entries e WHERE e.user_id = ? ORDER BY e.id', [$userId]);
    }

    public function attachmentPath(string $file): string
    {
        return $this->attachmentDir . '/' . $file;
    }

    // ---- comments

    public function addComment(int $entryId, string $author, string $text): int
    {
        if ($this->findEntry($entryId) === null) {
            throw JournalError::make('Нет записи с номером %s', (string)$entryId);
        }
        journal_check_login($author);
        if ($text === '') {
            throw JournalError::make('Текст комментария пустой');
        }
        journal_check_markup($text);
        $this->run('INSERT INTO comments (entry_id, author, text, created) VALUES (?, ?, ?, ?)',
            [$entryId, $author, $text, time()]);
        return (int)$this->db->lastInsertId();
    }

    // Comments to the user's entries that were not reported yet, oldest first.
    public function newComments(int $userId): array
    {
        return $this->all('SELECT c.id, c.entry_id, c.author, c.text, c.created, e.text AS post_text
                           FROM comments c JOIN entries e ON e.id = c.entry_id
                           WHERE e.user_id = ? AND c.reported = 0 ORDER BY c.id', [$userId]);
    }

    /** @param int[] $ids */
    public function markCommentsReported(array $ids): void
    {
        $this->inTransaction(function () use ($ids): void {
            foreach ($ids as $id) {
                $this->run('UPDATE comments SET reported = 1 WHERE id = ?', [$id]);
            }
        });
    }

    public function commentsOf(int $entryId): array
    {
        return $this->all('SELECT * FROM comments WHERE entry_id = ? ORDER BY id', [$entryId]);
    }

    public function commentsTo(int $userId): array
    {
        return $this->all('SELECT c.* FROM comments c JOIN entries e ON e.id = c.entry_id
                           WHERE e.user_id = ? ORDER BY c.id', [$userId]);
    }

    // ---- letters

    public function sendLetter(int $fromId, string $toLogin, string $title, string $text, ?int $written = null): int
    {
        if ($toLogin === '') {
            throw JournalError::make('Не указан получатель');
        }
        if ($title === '') {
            throw JournalError::make('Не указана тема письма');
        }
        if ($text === '') {
            throw JournalError::make('Письмо не должно быть пустым');
        }
        journal_check_markup($title);
        journal_check_markup($text);
        $to = $this->requireUser($toLogin);
        $this->run('INSERT INTO letters (from_id, to_id, title, text, written, created) VALUES (?, ?, ?, ?, ?, ?)',
            [$fromId, $to['id'], $title, $text, $written ?? time(), time()]);
        return (int)$this->db->lastInsertId();
    }

    // Letters to the user that the client has not confirmed yet.
    public function pendingLetters(int $userId): array
    {
        return $this->all('SELECT l.id, l.title, l.text, l.written, u.login AS sender
                           FROM letters l JOIN users u ON u.id = l.from_id
                           WHERE l.to_id = ? AND l.received = 0 ORDER BY l.id', [$userId]);
    }

    /** @param int[] $ids only the user's own letters are touched */
    public function confirmLetters(int $userId, array $ids, bool $delete): void
    {
        $sql = $delete ? 'DELETE FROM letters WHERE id = ? AND to_id = ?'
                       : 'UPDATE letters SET received = 1 WHERE id = ? AND to_id = ?';
        $this->inTransaction(function () use ($sql, $ids, $userId): void {
            foreach ($ids as $id) {
                $this->run($sql, [$id, $userId]);
            }
        });
    }

    public function lettersTo(int $userId): array
    {
        return $this->all('SELECT l.*, u.login AS sender FROM letters l JOIN users u ON u.id = l.from_id
                           WHERE l.to_id = ? ORDER BY l.id', [$userId]);
    }

    // ---- friends

    /** @return array<int, array{id:int, login:string, posts:int}> in the user's order */
    public function friends(int $userId): array
    {
        return $this->all('SELECT u.id, u.login, (SELECT COUNT(*) FROM entries e WHERE e.user_id = u.id) AS posts
                           FROM friends f JOIN users u ON u.id = f.friend_id
                           WHERE f.user_id = ? ORDER BY f.position', [$userId]);
    }

    public function addFriend(int $userId, string $friendLogin): void
    {
        $friend = $this->requireUser($friendLogin);
        $this->run('INSERT OR IGNORE INTO friends (user_id, friend_id, position)
                    VALUES (?, ?, (SELECT COALESCE(MAX(position), 0) + 1 FROM friends WHERE user_id = ?))',
            [$userId, $friend['id'], $userId]);
    }

    /** @param string[] $logins the whole new list; an unknown login leaves the old list as it was */
    public function replaceFriends(int $userId, array $logins): void
    {
        $ids = [];
        foreach ($logins as $login) {
            $ids[] = (int)$this->requireUser($login)['id'];
        }
        $ids = array_values(array_unique($ids));
        $this->inTransaction(function () use ($userId, $ids): void {
            $this->run('DELETE FROM friends WHERE user_id = ?', [$userId]);
            foreach ($ids as $position => $id) {
                $this->run('INSERT INTO friends (user_id, friend_id, position) VALUES (?, ?, ?)',
                    [$userId, $id, $position + 1]);
            }
        });
    }
}

// The logins of a friend list text: one per line (CR LF, LF or CR), blanks around them and empty lines ignored.
function journal_split_logins(string $text): array
{
    $logins = [];
    foreach (preg_split('~\r\n|\n|\r~', $text) as $line) {
        $line = trim($line, " \t");
        if ($line !== '') {
            $logins[] = $line;
        }
    }
    return $logins;
}
