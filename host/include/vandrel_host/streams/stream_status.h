// NetPreferences answering for the streams the host runs itself, its
// announced streams: getUrlStatus reports the latest one of a URL, abortUrl
// stops every running one. For as long as the connection lives.
//
//   NetPreferencesService preferences(host);
//   StreamService streams(host, backend);
//   HostStreamReports reports(preferences, streams);
//   int32_t id = streams.announce("http://a.test/own");
//   ... getStreamStatus("http://a.test/own"), netAbort("http://a.test/own") ...
#pragma once

#include "vandrel_host/streams/net_preferences.h"
#include "vandrel_host/streams/streams.h"

namespace vandrel::host {

// getUrlStatus for a URL of the host's: a fresh url handle holding the URL,
// state 2 "Started" (nothing arrived yet) or 3 "InProgress" while it runs, 4
// "Complete" or 5 "Error" once ended, the counts set by progressAnnounced,
// and an error value only once it has ended ("OK", or the code as a script
// sees it). A URL the host does not transfer leaves the record as it was.
class HostStreamReports {
public:
    HostStreamReports(NetPreferencesService& preferences, StreamService& streams);
    HostStreamReports(const HostStreamReports&) = delete;
    HostStreamReports& operator=(const HostStreamReports&) = delete;
    ~HostStreamReports();

private:
    NetPreferencesService& preferences_;
};

}  // namespace vandrel::host
