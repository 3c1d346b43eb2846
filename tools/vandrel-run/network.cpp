/*
 * Picks the libcurl host if the build has it, else the file-only one.
 */
#include "network.h"

namespace vandrel_run {

std::unique_ptr<Network> openNetwork(const NetworkOptions& options, std::string* error) {
    return haveRealNetwork() ? openRealNetwork(options, error) : openFileNetwork(options, error);
}

}  // namespace vandrel_run
