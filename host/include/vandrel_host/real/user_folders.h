// The folders of the user that the reference host keeps its files in.
#pragma once

#include <string>

namespace vandrel::host {

// $XDG_CONFIG_HOME/vandrel, else $HOME/.config/vandrel; empty when neither
// variable is set to an absolute path.
std::string userConfigFolder();
// $XDG_CACHE_HOME/vandrel, else $HOME/.cache/vandrel; empty as above.
std::string userCacheFolder();
// $XDG_STATE_HOME/vandrel, else $HOME/.local/state/vandrel; empty as above.
std::string userStateFolder();
// Makes the folder and any missing parent (a new folder only for its owner);
// false with a reason naming the folder.
bool makeFolders(const std::string& folder, std::string* error);

}  // namespace vandrel::host
