#pragma once
// What a table needs from the link to the database server: the requests and reports it sends on behalf of its
// connections. The game server's connector implements it (each call broadcasts the record on the one
// connection to the database server); tests capture the records in-process. Replies come back through the
// connector, which resolves the connection handle (the connection's id) to the table's connection.
//
// Called from the table's receive thread, its desk thread and computer players' threads, always with the
// table's connection lock held (lock order: table, then the link's own lock).

#include "framework/Messages.h"

class CDeskDatabaseLink
{
public:
    virtual ~CDeskDatabaseLink() = default;

    // A table log-on: the session key of the log-on connection, checked by the database server.
    virtual void RequestIdentity(const MsgIdentityCheck& check) = 0;
    // Chips for the table from the player's bank.
    virtual void RequestChips(const MsgChipsRequest& request) = 0;
    // Table chips back into the player's bank.
    virtual void ReturnChips(const MsgReturnChips& chips) = 0;
    virtual void RequestBankroll(const MsgBankrollRequest& request) = 0;
    virtual void RequestPhoto(const MsgPhotoRequest& request) = 0;
    // The stored chips of an account follow the table chips by these deltas.
    virtual void ReportChipsChange(const MsgChipsChange& change) = 0;
    virtual void ReportHandResult(const MsgHandResult& result) = 0;
    // A chips change of one hand (handNumber 0: of no hand); by default reported as a plain chips change.
    virtual void ReportHandChipsChange(const MsgHandChipsChange& change)
    {
        MsgChipsChange plain;
        plain.accountId = change.accountId;
        plain.change = change.change;
        ReportChipsChange(plain);
    }
    // The end of a hand that reported chips changes: they are stored now, together.
    virtual void ReportHandEnd(const MsgHandEnd& end) { (void)end; }
};
