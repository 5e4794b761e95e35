#pragma once
// The release check: the latest release of the program's repository from
// the release API (or the feed QV_UPDATE_FEED names, for tests), read into a
// ReleaseInfo and compared with the running version.
#include <string>

#include "port/update/json.h"
#include "port/update/update.h"
#include "support/result.h"

namespace port::update {

// QV_UPDATE_FEED, read once; empty: the release API.
std::string feedOverride();
void rereadFeedOverride();

// The feed's answer, or why there is none.
support::Result<std::string> fetchFeed();

// True for a published release (not a draft, not a prerelease) whose tag is
// "v" or "V", a digit, then at most 62 letters, digits or "._+-": a tag that
// may stand in settings.ini, an address and a folder name as it is.
bool parseRelease(const JsonValue& value, ReleaseInfo& out);
bool isUsableTag(const std::string& tag);
// A package name of this system ("QuellhavenRecompiled-" ... kPackageSuffix)
// made only of letters, digits and "._+-".
bool isPackageName(const std::string& name);

}  // namespace port::update
