// The key=value files that come with the art: a sprite's or a tile's ".cfg". Such a file is read
// whole or refused with the reason: one cut short or not text at all would otherwise give its
// settings their defaults without a word.
#pragma once
#include <stddef.h>
#include "engine/config.h"
#include "engine/misc/utils.h"

// Whether text (length bytes) reads whole: text only (no zero or other control byte but tab and
// line ends), every line blank, a "//" comment or "key = value", and each of number_keys
// (null-terminated list) that is there a whole number. False with the reason, naming the line, in
// *why.
bool check_art_config_text(const char* text, size_t length, const char* const* number_keys, TempString<512>* why);

// The file read with ConfigNode's grammar once the check passes; null with the reason in *why. A
// file with no setting at all is taken, and the log names it.
ConfigNode* load_art_config(const char* path, const char* const* number_keys, TempString<512>* why);
