/*
 * Wires up the page's HTTP server. A guarded listener accepts connections and passes each to the
 * request intake, which hands whole requests to dispatch. dispatch queues them on a fixed pool of
 * workers that answer through the library's routes. Every request first passes the access check.
 * The routes serve embedded files, the state as JSON, one event stream per page, commands for the
 * command queue, and downloads of listed recordings by id. Counters bound the open streams and the
 * requests waiting for a worker. start binds and listens on a thread of its own, and stop tears
 * down in a fixed order.
 */
#include "web_server.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "byte_ranges.h"
#include "embedded_files.h"
#include "guarded_server.h"
#include "request_intake.h"
#include "stream_event.h"
#include "tool_error.h"

namespace ravurevare::tool::serve {

namespace {

// The streams hold one thread each; the others answer one request at a time, each already whole.
constexpr int kThreads = WebServer::kMaxStreams + 8;
// Whole requests waiting for a worker thread; more are answered 503 by the intake's thread.
constexpr int kMaxWaitingForWorker = 64;
// How long a stream waits for samples before it says it is still there.
constexpr std::chrono::milliseconds kStreamWait{250};
// Downloads are read and sent in pieces of at most 64 KiB, so a large recording is never held in
// memory whole.
constexpr std::size_t kDownloadChunk = 64 * 1024;

void refuse(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// A Range past the end of the content: 416 and its size, rather than the library's empty part.
bool refusedRange(const httplib::Request& request, std::size_t size, httplib::Response& response) {
    if (rangesSatisfiable(request.ranges, size)) return false;
    refuse(response, 416, "the range asked for lies past the end");
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return true;
}

RequestFacts factsOf(const httplib::Request& request) {
    RequestFacts facts;
    facts.method = request.method;
    facts.hostHeader = request.get_header_value("Host");
    // Only the header's presence is recorded, never its value.
    facts.fromPageScript = request.has_header(kPageScriptHeader);
    if (request.has_param("token")) facts.credentials.queryToken = request.get_param_value("token");
    facts.credentials.cookieHeader = request.get_header_value("Cookie");
    facts.credentials.authorizationHeader = request.get_header_value("Authorization");
    return facts;
}

}  // namespace

WebServer::WebServer(ServerParts parts)
    : parts_(parts),
      workers_(std::make_unique<httplib::ThreadPool>(kThreads)),
      intake_(std::make_unique<RequestIntake>(IntakeLimits{}, [this](int socket, std::string request) {
          dispatch(socket, std::move(request));
      })),
      server_(std::make_unique<GuardedServer>([this](int socket) { intake_->take(socket); })) {
    // The library's own body limit matches the intake's, so a larger body is refused here as well.
    server_->set_payload_max_length(RequestLimits{}.body);
    // The library's default shares the port with any other server that asks (SO_REUSEPORT), so
    // a second live view on the same port would take half of the first one's pages. Only a
    // restart may take the port over from the connections its predecessor left behind.
    server_->set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    route();
}

WebServer::~WebServer() { stop(); }

void WebServer::dispatch(int socket, std::string request) {
    // The count rises before the check and falls back on refusal, so it counts only the requests
    // actually queued.
    if (++waitingForWorker_ > kMaxWaitingForWorker) {
        --waitingForWorker_;
        const std::string answer = refusalResponse(503, "the server is busy; try again");
        [[maybe_unused]] const auto sent = send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // The connection ends here, and no worker sees it.
        close(socket);
        return;
    }
    workers_->enqueue([this, socket, request = std::move(request)] {
        // The count falls as the worker starts, so the bound covers requests still waiting, not
        // those being answered.
        --waitingForWorker_;
        server_->answer(socket, request);
    });
}

void WebServer::route() {
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Runs before every route; a refusal ends the request before any handler sees it.
        const Admission admission = parts_.access.admit(factsOf(request));
        if (admission.refusal != 0) {
            refuse(response, admission.refusal, admission.reason);
            return httplib::Server::HandlerResponse::Handled;
        }
        // The cookie is set only when the admission asks for it.
        if (admission.setCookie) response.set_header("Set-Cookie", parts_.access.cookie());
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const auto sendFile = [](const std::string& name, const httplib::Request& request, httplib::Response& response) {
        const auto file = findEmbeddedFile(name);
        // Unknown names give 404; the route's pattern already limits the characters a name may
        // have.
        if (!file) return refuse(response, 404, "no such page");
        if (refusedRange(request, file->size, response)) return;
        response.set_content(reinterpret_cast<const char*>(file->data), file->size, std::string(file->contentType));
    };
    server_->Get("/", [sendFile](const httplib::Request& request, httplib::Response& response) {
        sendFile("index.html", request, response);
    });
    // Only names from the embedded list: the request's text never becomes a path.
    server_->Get(R"(/static/([A-Za-z0-9_.-]+))", [sendFile](const httplib::Request& request, httplib::Response& response) {
        sendFile(request.matches[1], request, response);
    });

    server_->Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(parts_.state.json(), "application/json");
    });

    server_->Get("/api/stream", [this](const httplib::Request&, httplib::Response& response) {
        // Same bound as for workers: a stream over kMaxStreams gives its place back and is
        // answered 503.
        if (++streams_ > kMaxStreams) {
            --streams_;
            return refuse(response, 503, "too many pages are watching");
        }
        // Held by a shared pointer so that the provider, called again and again, keeps one cursor
        // for this page across its calls.
        auto cursor = std::make_shared<LatestData::Cursor>(parts_.data.startCursor());
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, cursor](std::size_t, httplib::DataSink& sink) {
                // Once the data is closed, the next call ends the stream cleanly instead of
                // waiting.
                if (parts_.data.closed()) {
                    sink.done();
                    return true;
                }
                // Waits up to 250 ms for samples; with none, an SSE comment line goes out, which
                // keeps the connection alive and lets a page that has gone fail the write.
                const auto news = parts_.data.read(*cursor, kStreamWait);
                const std::string event = news.empty() ? std::string(": waiting\n\n")
                                                       : streamEvent(news, parts_.state.version());
                // A page that went away fails the write, which ends this stream alone.
                return sink.write(event.data(), event.size());
            },
            [this](bool) { --streams_; });
    });

    // Maps the queue's answers onto HTTP: 202 when queued, since the command runs later on the
    // host thread, 503 when the queue is full, and 409 for a second recording.
    const auto queue = [this](PlateCommand command, httplib::Response& response) {
        switch (parts_.commands.push(command)) {
            case Queued::Yes: break;
            case Queued::Full: return refuse(response, 503, "the plates are busy; try again");
            case Queued::AlreadyRecording: return refuse(response, 409, "a recording is already starting or running");
        }
        response.status = 202;
        response.set_content("{\"queued\":true}", "application/json");
    };
    server_->Post("/api/zero", [queue](const httplib::Request& request, httplib::Response& response) {
        // Without a plate parameter the command is for plate 0, every plate.
        const std::string plate = request.has_param("plate") ? request.get_param_value("plate") : "0";
        // At most two digits, so stoi can neither throw nor overflow; values from 0 to 99 pass.
        if (plate.empty() || plate.size() > 2 || plate.find_first_not_of("0123456789") != std::string::npos)
            return refuse(response, 400, "plate must be a position from 1, or 0 for all");
        queue({PlateCommand::Kind::Zero, std::stoi(plate)}, response);
    });
    server_->Post("/api/recording/start", [queue](const httplib::Request&, httplib::Response& response) {
        queue({PlateCommand::Kind::StartRecording}, response);
    });
    server_->Post("/api/recording/stop", [queue](const httplib::Request&, httplib::Response& response) {
        queue({PlateCommand::Kind::StopRecording}, response);
    });

    server_->Get(R"(/recordings/([0-9]+))", [this](const httplib::Request& request, httplib::Response& response) {
        // The id text goes through find, which accepts only a number in the list, and the path
        // comes from the entry, never from the request.
        const auto entry = parts_.recordings.find(request.matches[1]);
        if (!entry) return refuse(response, 404, "no such recording");
        auto file = std::make_shared<std::ifstream>(entry->path, std::ios::binary);
        std::error_code error;
        const auto size = std::filesystem::file_size(entry->path, error);
        // 410 when a listed file has been removed or cannot be opened.
        if (!*file || error) return refuse(response, 410, "the recording's file is gone");
        if (refusedRange(request, static_cast<std::size_t>(size), response)) return;
        response.set_header("Content-Disposition", "attachment; filename=\"" + entry->path.filename().string() + "\"");
        response.set_content_provider(static_cast<std::size_t>(size), "text/csv; charset=utf-8",
                                      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // Each call sends at most 64 KiB from the offset asked
                                          // for; a read of zero bytes returns false and ends the
                                          // download.
                                          std::vector<char> chunk(std::min(length, kDownloadChunk));
                                          // Seeking on every call lets a range start anywhere in
                                          // the file.
                                          file->seekg(static_cast<std::streamoff>(offset));
                                          file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                          const auto got = static_cast<std::size_t>(file->gcount());
                                          return got > 0 && sink.write(chunk.data(), got);
                                      });
    });
}

int WebServer::start(const std::string& host, int port) {
    // errno is cleared so that a failure that sets none is reported without a stale reason.
    errno = 0;
    // Port 0 lets the system choose and yields the port it chose; otherwise the port asked for, or
    // -1 on failure.
    const int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        const int error = errno;
        throw ToolError("cannot listen on " + host + ":" + std::to_string(port) +
                        (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
    // The cookie's name depends on the bound port, so it is set before listening starts.
    parts_.access.nameCookieForPort(bound);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return bound;
}

void WebServer::stop() {
    // Reached from both the caller and the destructor; the flag makes the second call do nothing.
    if (stopped_) return;
    stopped_ = true;
    // Closing the data first makes each open stream end on its next call, so worker threads held
    // by streams are freed before the pool shuts down.
    parts_.data.close();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
    // The intake stops once the listener can pass it no more sockets, and the pool shuts last,
    // when nothing more can be handed to it.
    intake_->stop();
    workers_->shutdown();
}

}  // namespace ravurevare::tool::serve
