#pragma once

#include "StreamClient.h"

class TTremlowSettings;

// The stream's target as the settings give it.
TStreamTarget StreamTargetOf(const TTremlowSettings& settings);

// Brings the stream in line with the settings: started when Stream On is set (restarted
// only when the target changed), stopped otherwise. A password the settings would not
// use (the file was readable by others) keeps the stream off, its status saying why.
void ApplyStreamSettings(TStreamClient& client, const TTremlowSettings& settings);
