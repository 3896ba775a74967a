/*
 * Plays sound files through one cached QSoundEffect per normalised path, after passing every
 * request to an optional listener.
 */
#include "platform/ui/SoundPlayer.h"

#include "platform/base/Path.h"
#include "platform/ui/UiServices.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <map>
#include <memory>

namespace {
std::function<void(const std::string&)> g_listener; // window thread only
// This is decided on first use: silent when headless or when no audio output exists, unless
// SetSilent has already set it.
int g_silent = -1;                                  // -1 not yet decided; window thread only
std::map<std::string, std::unique_ptr<QSoundEffect>> g_effects;

bool Silent()
{
    if (g_silent < 0)
        g_silent = (UiHeadless() || QMediaDevices::audioOutputs().isEmpty()) ? 1 : 0;
    return g_silent == 1;
}
} // namespace

bool CSoundPlayer::Play(const std::string& path)
{
    std::string file = NormalizePath(path);
    // The listener hears every request, even while silent or for a missing file.
    if (g_listener)
        g_listener(file);
    if (QCoreApplication::instance() == nullptr || Silent())
        return false;
    QString name = QString::fromStdString(file);
    if (!QFile::exists(name))
        return false;
    std::unique_ptr<QSoundEffect>& effect = g_effects[file];
    if (!effect) {
        // The clips must go before the application does.
        if (g_effects.size() == 1)
            qAddPostRoutine([] { g_effects.clear(); });
        effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(name));
    }
    effect->play();
    return true;
}

void CSoundPlayer::SetListener(std::function<void(const std::string&)> listener)
{
    g_listener = std::move(listener);
}

void CSoundPlayer::SetSilent(bool silent)
{
    g_silent = silent ? 1 : 0;
    // Silencing also frees every cached clip; each is rebuilt on its next Play.
    if (silent)
        g_effects.clear();
}
