/*
 * Carries a movie load forward by turns: while navState is 0 a turn fetches the player, an idle
 * turn then lends it to the navigator's loadMovie, and a load that is done or has failed goes
 * through endMovieLoad. Host calls can move the table, so each step copies what it needs out of
 * the record, drops the lock, makes the call and looks the record up again by index to store the
 * results.
 */
#include "netops/movie_load.h"

#include "hostcalls/net_lookup.h"

namespace vandrel {
namespace {

int32_t readInstanceProperty(ScriptInstance* instance, HostPlayer* player) {
    HostValues* values = instance->values;
    if (values == nullptr) return -1;
    Symbol symbol = 0;
    if (values->ops->symbolFromText(values, "instance", &symbol) != kOk) return -1;
    OwnedValue property(values);
    if (player->ops->getPlayerProperty(player, symbol, property.slot()) != kOk) return -1;
    property.adopt();
    int32_t number = -1;
    if (values->ops->integerFromValue(values, property.get(), &number) != kOk) return -1;
    return number;
}

// Step one of a turn while the navigator has not started: the player of the
// load. A player an earlier turn fetched is given back first, so a load holds
// one player only.
ResultCode takeCurrentPlayer(InterfaceObject* self, int32_t index) {
    ScriptInstance* instance = instanceOf(self);
    HostPlayer* fetched = nullptr;
    const ResultCode code = fetchPlayer(instance->header.callback, &fetched);
    if (code != kOk) return code;
    Ref<HostPlayer> player(fetched);
    // A null player would make playerInstanceOf ask for the current one, so a missing player gets
    // -1 here. The lookup makes host calls and so comes before the record is locked.
    const int32_t number = player ? playerInstanceOf(self, player.get()) : -1;
    HostPlayer* earlier = nullptr;
    {
        RecordRef record(instance, index);
        if (!record) return kOk;
        earlier = record->player;
        record->player = player.take();
        record->playerInstance = number;
    }
    // Given back only after the lock has ended, since a release may run host code.
    releaseRef(earlier);
    return kOk;
}

// Lends the record's player to the navigator: the field is null during the
// call, so a movie-loaded notice handled inside it ends no record.
ResultCode callLoadMovie(ScriptInstance* instance, int32_t index, bool* done) {
    *done = false;
    NetOperation copy;
    HostPlayer* player = nullptr;
    {
        RecordRef record(instance, index);
        if (!record) return kOk;
        copy = *record;
        player = record->player;
        record->player = nullptr;
    }
    MovieNavigator* navigator = instance->movieNavigator;
    HostHandles* handles = instance->handles;
    uint32_t navState = copy.navState;
    uint8_t doneByte = 0;
    // Stands as the result when there is no navigator or no handle service, which makes
    // stepMovieLoad end the load.
    ResultCode code = kNoSuchInterface;
    if (navigator != nullptr && handles != nullptr) {
        HandleLock url(handles, copy.movieUrl);
        HandleLock destination(handles, copy.target);
        code = navigator->ops->loadMovie(navigator, player, url.get(), destination.get(), 1, &navState,
                                         &doneByte);
    }
    {
        RecordRef record(instance, index);
        // With the record out of reach nothing else holds the lent player, so its reference is
        // given back here.
        if (!record) {
            releaseRef(player);
            return code;
        }
        // Put back after a failed call too, so that endMovieLoad can still pass it to endLoad.
        record->player = player;
        record->navState = navState;
    }
    *done = doneByte != 0;
    return code;
}

}  // namespace

bool stepMovieLoad(InterfaceObject* self, int32_t index, bool idle) {
    ScriptInstance* instance = instanceOf(self);
    NetOperation copy;
    if (!readRecord(instance, index, &copy)) return false;

    ResultCode code = kOk;
    bool fetchFailed = false;
    if (copy.navState == 0) {
        code = takeCurrentPlayer(self, index);
        fetchFailed = code != kOk;
        if (!fetchFailed) idle = true;
        // The first copy is out of date once takeCurrentPlayer has stored a new player.
        if (!readRecord(instance, index, &copy)) return false;
    }
    // Without a player there is nothing to load or hand back; while navState stays 0, the next
    // turn fetches again.
    if (copy.player == nullptr) return true;

    bool running = !fetchFailed;
    if (idle && !fetchFailed) {
        bool done = false;
        code = callLoadMovie(instance, index, &done);
        running = code == kOk && !done;
    }
    {
        RecordRef record(instance, index);
        if (!record) return running;
        record->error = code;
    }
    // Called after the block above, because endMovieLoad locks the record itself and makes host
    // calls.
    if (!running) endMovieLoad(self, index);
    return running;
}

void endMovieLoad(InterfaceObject* self, int32_t index) {
    ScriptInstance* instance = instanceOf(self);
    HostPlayer* player = nullptr;
    uint32_t navState = 0;
    {
        RecordRef record(instance, index);
        if (!record) return;
        player = record->player;
        navState = record->navState;
        // Cleared before endLoad runs, so a movie-loaded notice handled inside that call passes
        // over this record.
        record->player = nullptr;
    }
    // Gives the player back on both ways out, with or without a navigator.
    Ref<HostPlayer> held(player);
    MovieNavigator* navigator = instance->movieNavigator;
    if (navigator == nullptr) return;
    navigator->ops->endLoad(navigator, player, &navState);
    RecordRef record(instance, index);
    if (record) record->navState = navState;
}

int32_t playerInstanceOf(InterfaceObject* self, HostPlayer* player) {
    ScriptInstance* instance = instanceOf(self);
    Ref<HostPlayer> fetched;  // given back after the service, as it was fetched after it
    Ref<HostScriptCalls> calls;
    if (acquire(instance->header.callback, kHostScriptCallsId, calls) != kOk) return -1;
    // Only a player fetched here is given back on return; one passed in stays the caller's.
    if (player == nullptr) {
        if (calls->ops->getPlayer(calls.get(), fetched.typedOut()) != kOk || !fetched) return -1;
        player = fetched.get();
    }
    return readInstanceProperty(instance, player);
}

}  // namespace vandrel
