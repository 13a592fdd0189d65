#pragma once

// The announcements of a call besides the e-mail: speech, the desktop notification and the
// number's script; and the notification service's set-up at start.
//
// Each reaches its service through Globals::services() (speaker, notifier, scriptRunner,
// addressBook) and is skipped quietly when the service is missing, not available or switched off.

#include "records/CIDEntry.h"

#include <QString>

namespace Globals {

// Speaks CIDSpeech with the call's tokens replaced, when ShouldSpeak is on and speech is available.
// Returns at once.
void SpeakCID(const CIDEntry &entry);

// Posts "Incoming Call" (body "Call From " + name + line end + number, with the contact's picture
// when the caller was found and has one) when the notification service runs.
void SendGrowl(const CIDEntry &entry);

// Reaches the notification service and writes one line to the application log:
// "Growl Loaded - " + the service's name, or "Couldn't locate Growl Framework - No Growl support".
void LoadGrowlFramework();

// Posts "Started" (body "Ringmark Started") when the notification service runs.
void InitGrowl();

// Starts the call's script (CIDScript, a file name in the Scripts folder) with two arguments, the
// converted name and the converted number, unless the name is empty or "None" (any case) or the
// script is missing. Never waits for the script; nothing is logged.
void RunTheScript(const CIDEntry &entry);

}  // namespace Globals
