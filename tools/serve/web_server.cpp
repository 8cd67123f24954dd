#include "web_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "embedded_files.h"
#include "json_writer.h"
#include "text_output.h"
#include "tool_error.h"

namespace ravurevare::tool::serve {

namespace {

// Connections kept open between requests each hold a thread; the streams hold one each.
constexpr int kThreads = WebServer::kMaxStreams + 8;
// How long a stream waits for samples before it says it is still there.
constexpr std::chrono::milliseconds kStreamWait{250};
constexpr std::size_t kDownloadChunk = 64 * 1024;

void refuse(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// One event of the stream: the state's version (the page fetches the state when it changes)
// and, per plate, the samples new to this page as a flat list of forces.
std::string streamEvent(const std::vector<PlateNews>& news, std::uint64_t stateVersion) {
    std::string text;
    text.reserve(64 + news.size() * 64);
    text += "data: {\"state\":" + std::to_string(stateVersion) + ",\"plates\":[";
    for (std::size_t p = 0; p < news.size(); ++p) {
        const PlateNews& n = news[p];
        if (p > 0) text += ',';
        text += "{\"first\":" + std::to_string(n.first) + ",\"skipped\":" + std::to_string(n.skipped) +
                ",\"gaps\":" + std::to_string(n.counters.gaps) + ",\"clipped\":" + std::to_string(n.counters.clipped) +
                ",\"forces\":[";
        bool first = true;
        for (const Forces& f : n.forces)
            for (const float value : f) {
                if (!first) text += ',';
                first = false;
                text += number(value);
            }
        text += "]}";
    }
    text += "]}\n\n";
    return text;
}

RequestFacts factsOf(const httplib::Request& request) {
    RequestFacts facts;
    facts.method = request.method;
    facts.hostHeader = request.get_header_value("Host");
    facts.fromPageScript = request.has_header(kPageScriptHeader);
    if (request.has_param("token")) facts.credentials.queryToken = request.get_param_value("token");
    facts.credentials.cookieHeader = request.get_header_value("Cookie");
    facts.credentials.authorizationHeader = request.get_header_value("Authorization");
    return facts;
}

}  // namespace

WebServer::WebServer(ServerParts parts) : parts_(parts), server_(std::make_unique<httplib::Server>()) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server_->set_keep_alive_timeout(2);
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

void WebServer::route() {
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const Admission admission = parts_.access.admit(factsOf(request));
        if (admission.refusal != 0) {
            refuse(response, admission.refusal, admission.reason);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (admission.setCookie) response.set_header("Set-Cookie", parts_.access.cookie());
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const auto sendFile = [](const std::string& name, httplib::Response& response) {
        const auto file = findEmbeddedFile(name);
        if (!file) return refuse(response, 404, "no such page");
        response.set_content(reinterpret_cast<const char*>(file->data), file->size, std::string(file->contentType));
    };
    server_->Get("/", [sendFile](const httplib::Request&, httplib::Response& response) { sendFile("index.html", response); });
    // Only names from the embedded list: the request's text never becomes a path.
    server_->Get(R"(/static/([A-Za-z0-9_.-]+))", [sendFile](const httplib::Request& request, httplib::Response& response) {
        sendFile(request.matches[1], response);
    });

    server_->Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(parts_.state.json(), "application/json");
    });

    server_->Get("/api/stream", [this](const httplib::Request&, httplib::Response& response) {
        if (++streams_ > kMaxStreams) {
            --streams_;
            return refuse(response, 503, "too many pages are watching");
        }
        auto cursor = std::make_shared<LatestData::Cursor>(parts_.data.startCursor());
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, cursor](std::size_t, httplib::DataSink& sink) {
                if (parts_.data.closed()) {
                    sink.done();
                    return true;
                }
                const auto news = parts_.data.read(*cursor, kStreamWait);
                const std::string event = news.empty() ? std::string(": waiting\n\n")
                                                       : streamEvent(news, parts_.state.version());
                // A page that went away fails the write, which ends this stream alone.
                return sink.write(event.data(), event.size());
            },
            [this](bool) { --streams_; });
    });

    const auto queue = [this](PlateCommand command, httplib::Response& response) {
        if (!parts_.commands.push(command)) return refuse(response, 503, "the plates are busy; try again");
        response.status = 202;
        response.set_content("{\"queued\":true}", "application/json");
    };
    server_->Post("/api/zero", [queue](const httplib::Request& request, httplib::Response& response) {
        const std::string plate = request.has_param("plate") ? request.get_param_value("plate") : "0";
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
        const auto entry = parts_.recordings.find(request.matches[1]);
        if (!entry) return refuse(response, 404, "no such recording");
        auto file = std::make_shared<std::ifstream>(entry->path, std::ios::binary);
        std::error_code error;
        const auto size = std::filesystem::file_size(entry->path, error);
        if (!*file || error) return refuse(response, 410, "the recording's file is gone");
        response.set_header("Content-Disposition", "attachment; filename=\"" + entry->path.filename().string() + "\"");
        response.set_content_provider(static_cast<std::size_t>(size), "text/csv; charset=utf-8",
                                      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          std::vector<char> chunk(std::min(length, kDownloadChunk));
                                          file->seekg(static_cast<std::streamoff>(offset));
                                          file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                          const auto got = static_cast<std::size_t>(file->gcount());
                                          return got > 0 && sink.write(chunk.data(), got);
                                      });
    });
}

int WebServer::start(const std::string& host, int port) {
    errno = 0;
    const int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        const int error = errno;
        throw ToolError("cannot listen on " + host + ":" + std::to_string(port) +
                        (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return bound;
}

void WebServer::stop() {
    if (!thread_.joinable()) return;
    parts_.data.close();
    server_->stop();
    thread_.join();
}

}  // namespace ravurevare::tool::serve
