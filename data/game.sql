-- Schema of the account database "game.ptf": accounts with their bank and photo, the history of chips
-- changes and the results of every hand played. scripts/make-database.sh builds an empty database from it;
-- the server programs only open an existing file. No account is built in.
--
-- Whole numbers the programs read back as 32-bit values are kept in that range. accountID is given by the
-- database when a row is inserted and never reused. Names are compared byte for byte (letter case counts).

PRAGMA journal_mode = WAL;

BEGIN;

CREATE TABLE [user] (
    username   TEXT    NOT NULL UNIQUE,
    userpass   TEXT    NOT NULL DEFAULT '',
    accountID  INTEGER PRIMARY KEY AUTOINCREMENT,
    totalChips INTEGER NOT NULL DEFAULT 0 CHECK (totalChips BETWEEN -2147483648 AND 2147483647),
    sex        INTEGER NOT NULL DEFAULT 0,
    hasPhoto   INTEGER NOT NULL DEFAULT 0,
    photodir   TEXT    NOT NULL DEFAULT ''
);

CREATE TABLE PlayerHandResult (
    AccountID      INTEGER NOT NULL,
    Result         INTEGER NOT NULL,
    WinhandCard    INTEGER NOT NULL,
    FoldRound      INTEGER NOT NULL,
    BankrollChange INTEGER NOT NULL,
    HandDate       TEXT    NOT NULL
);

CREATE INDEX PlayerHandResultByAccount ON PlayerHandResult (AccountID);

CREATE TABLE ChipsChange (
    accountID   INTEGER NOT NULL,
    chipsChange INTEGER NOT NULL,
    ChangeData  TEXT    NOT NULL
);

CREATE INDEX ChipsChangeByAccount ON ChipsChange (accountID);

-- The chips worker's own rows (it adds them to a database that lacks them): the id of the last chips queue
-- record stored, and the chips changes of hands that have not ended yet.
CREATE TABLE ChipsQueueMark (
    lastRecordId INTEGER NOT NULL
);

CREATE TABLE PendingChips (
    gameServer  INTEGER NOT NULL,
    tableId     INTEGER NOT NULL,
    handNumber  INTEGER NOT NULL,
    accountID   INTEGER NOT NULL,
    chipsChange INTEGER NOT NULL
);

COMMIT;
