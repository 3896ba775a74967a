#pragma once
// The player's own session as the log-on server granted it: what the lobby shows and what the table
// window presents for its table log-on.

#include <string>

struct SOwnLogon
{
    std::string name;      // at most 39 characters
    int logonState = -1;   // -1 not logged on, 1 logged on
    int sessionNumber = 0; // the log-on connection's serial
    std::string sessionText1;
    std::string sessionText2;
};
