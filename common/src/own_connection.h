// own_connection.h - whether the session's own connection (the one
// FTPConnect made) still stands, and what the session does when it is lost.
//
// A server may close an idle control connection at any time (with 421 or
// without a word), and the platform finds out only when it looks. A lost
// connection must not keep the session marked connected, nor keep handing
// out shared find objects that search on it: the commands then fall back to
// private connections from the stored parameters, and the next FTPConnect
// makes a new connection and new shared finds.
#pragma once

class TQVIP;

// True when the session holds a connection of its own that is still logged
// in. Looks at the connection without blocking.
bool OwnConnectionAlive(TQVIP& session);

// When the session's own connection has been lost: drops the four shared
// find objects (leased ones live on until their lease ends) and marks the
// session not connected through OnDisconnect. Answers whether the own
// connection is alive. Safe from any thread.
bool NoticeLostConnection(TQVIP& session);

// FTPDisconnect: the session's own connection is closed (QUIT) and freed, at
// once or, when a command holds it, as that command gives it back; the four
// shared find objects are dropped and m_pConnection is null.
void CloseOwnConnection(TQVIP& session);
