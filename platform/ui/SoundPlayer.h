#pragma once
// Short WAV clips played asynchronously on the window thread, without waiting for a busy device. Where
// the machine has no audio output the player stays silent. A test can install a listener that hears
// every clip asked for, played or not. Window thread only.

#include <functional>
#include <string>

class CSoundPlayer
{
public:
    // Plays the file (a path as the windows give it; normalised). False when nothing will be heard.
    static bool Play(const std::string& path);
    // Called with the normalised path of every clip asked for; empty to remove.
    static void SetListener(std::function<void(const std::string&)> listener);
    // Silences the player for the rest of the process (tests, headless runs).
    static void SetSilent(bool silent);
};
