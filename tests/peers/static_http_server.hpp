#pragma once
// A loopback HTTP/1.1 server of fixed pages, for tests that need a page of another origin.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "framework/base/result.hpp"

namespace zelv::peers {

struct StaticPage {
    std::string media_type;
    std::string body;
};

class StaticHttpServer {
public:
    // Serves the pages by path ("/frame.html") on a free port of 127.0.0.1.
    static fw::Result<std::unique_ptr<StaticHttpServer>> start(std::map<std::string, StaticPage> pages);

    StaticHttpServer(const StaticHttpServer&) = delete;
    StaticHttpServer& operator=(const StaticHttpServer&) = delete;
    ~StaticHttpServer();

    std::uint16_t port() const;
    std::string origin() const;  // http://127.0.0.1:PORT

private:
    struct State;
    explicit StaticHttpServer(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace zelv::peers
