// libcurl's sockets, watched by epoll where there is one, for the libcurl
// backend's ticks and waits.
#pragma once

#include <curl/curl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/epoll.h>
#define VANDREL_CURL_EPOLL 1
#else
#define VANDREL_CURL_EPOLL 0
#endif

#include <cerrno>
#include <chrono>
#include <iterator>

namespace vandrel::host {

// libcurl's sockets watched by epoll: libcurl says which sockets it wants
// watched for what, and when it wants to be called back, and a tick hands
// it only the sockets that are ready and the timer once due. An idle
// connection then costs nothing per tick. Without epoll, each tick lets
// libcurl look at every transfer itself.
class SocketWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit SocketWatch(CURLM* multi) : multi_(multi) {
#if VANDREL_CURL_EPOLL
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0 || multi_ == nullptr) return;
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &SocketWatch::onSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &SocketWatch::onTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
#endif
    }
    ~SocketWatch() {
#if VANDREL_CURL_EPOLL
        if (epoll_ >= 0) close(epoll_);
#endif
    }
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // libcurl's work for the sockets that are ready and a timer that is due.
    void advance() {
        int running = 0;
        if (!watching()) {
            curl_multi_perform(multi_, &running);
            return;
        }
#if VANDREL_CURL_EPOLL
        // A timer that falls due while this tick hands libcurl its sockets
        // waits for the next tick: libcurl asks for one at once when a
        // transfer has more to read than one call reads, and a tick is to
        // take one call's reading per transfer, as curl_multi_perform does.
        const bool timerWasDue = timerDue();
        const Clock::time_point wasDueAt = timerDue_;
        epoll_event ready[64];
        // A pass takes at most what is ready now, so a busy tick still ends.
        for (int pass = 0; pass < 16; ++pass) {
            const int count = epoll_wait(epoll_, ready, static_cast<int>(std::size(ready)), 0);
            if (count <= 0) break;
            for (int i = 0; i < count; ++i)
                curl_multi_socket_action(multi_, ready[i].data.fd, actionOf(ready[i].events), &running);
            if (count < static_cast<int>(std::size(ready))) break;
        }
        if (timerWasDue) {
            // libcurl calls back only when its timer changes: one it set
            // anew during the socket calls above stays.
            if (timerDue_ == wasDueAt) timerSet_ = false;
            curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        }
#endif
    }

    // Sleeps until a socket is ready, libcurl's timer is due or timeoutMs
    // has passed.
    void wait(int timeoutMs) {
        if (!watching()) {
            int ready = 0;
            curl_multi_poll(multi_, nullptr, 0, timeoutMs, &ready);
            return;
        }
#if VANDREL_CURL_EPOLL
        if (timerSet_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(timerDue_ - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, timeoutMs));
        }
        if (timeoutMs == 0) return;
        // Level-triggered: what is ready stays ready for the next tick.
        epoll_event ready;
        epoll_wait(epoll_, &ready, 1, timeoutMs);
#endif
    }

private:
    bool watching() const { return epoll_ >= 0; }

#if VANDREL_CURL_EPOLL
    static int actionOf(uint32_t events) {
        int action = 0;
        if ((events & (EPOLLIN | EPOLLHUP)) != 0) action |= CURL_CSELECT_IN;
        if ((events & EPOLLOUT) != 0) action |= CURL_CSELECT_OUT;
        if ((events & EPOLLERR) != 0) action |= CURL_CSELECT_ERR;
        return action;
    }

    bool timerDue() const { return timerSet_ && Clock::now() >= timerDue_; }

    static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void* known) {
        auto* watch = static_cast<SocketWatch*>(self);
        if (what == CURL_POLL_REMOVE) {
            // libcurl may have closed the socket already, which took it out.
            epoll_ctl(watch->epoll_, EPOLL_CTL_DEL, socket, nullptr);
            return 0;
        }
        epoll_event event{};
        event.data.fd = socket;
        if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) event.events |= EPOLLIN;
        if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) event.events |= EPOLLOUT;
        if (known == nullptr) {
            if (epoll_ctl(watch->epoll_, EPOLL_CTL_ADD, socket, &event) != 0 && errno == EEXIST)
                epoll_ctl(watch->epoll_, EPOLL_CTL_MOD, socket, &event);
            curl_multi_assign(watch->multi_, socket, watch);
        } else if (epoll_ctl(watch->epoll_, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT) {
            epoll_ctl(watch->epoll_, EPOLL_CTL_ADD, socket, &event);
        }
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* self) {
        auto* watch = static_cast<SocketWatch*>(self);
        watch->timerSet_ = timeoutMs >= 0;
        if (timeoutMs >= 0) watch->timerDue_ = Clock::now() + std::chrono::milliseconds(timeoutMs);
        return 0;
    }
#endif

    CURLM* multi_;
    int epoll_ = -1;
    bool timerSet_ = false;
    Clock::time_point timerDue_;
};

}  // namespace vandrel::host
