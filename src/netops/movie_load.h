// Movie loads: the turn the poll pass gives a Movie record, the hand-back of
// a load to the MovieNavigator, and the player's "instance" property by which
// the movie-loaded notification finds the load of the current player.
#pragma once

#include "netops/operation.h"

namespace vandrel {

// One turn of a Movie record; true while the load stays running. A turn that
// fetched the player counts as idle. A turn that is not idle ends the load
// only when fetching the player failed in it: with the failure code, and the
// player of an earlier turn handed back.
bool stepMovieLoad(InterfaceObject* self, int32_t index, bool idle);

// Hands the load and its navState to the navigator's endLoad and gives the
// player back; the record's player is null from then on.
void endMovieLoad(InterfaceObject* self, int32_t index);

// The "instance" property of player, or of the current player when player is
// null; -1 when it cannot be read.
int32_t playerInstanceOf(InterfaceObject* self, HostPlayer* player);

}  // namespace vandrel
