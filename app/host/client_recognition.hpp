#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// ClientRecognition: the name of the client the host last handed to the main thread, kept on
// the host's side so that a client's requests wait for the main thread only when its name is
// new: a client sends the same name with every request, and most requests come from one.
//
// Any thread may call it; its calls are short and never wait for the main thread.
class ClientRecognition {
public:
    // changesTo: makes name the latest; true when it differs from the latest before. The
    // caller must then hand latest() (not name) to the main thread: when two changes race
    // there, whichever hop runs last still leaves the latest name shown.
    bool changesTo(std::string_view name);

    // latest: the name of the last changesTo; absent before the first.
    std::optional<std::string> latest() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> latest_;
};

}  // namespace app
