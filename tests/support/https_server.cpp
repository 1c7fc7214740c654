#include "https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

namespace lumora::test {

namespace {

std::string base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A JSON string literal; bytes outside printable ASCII become \u00XX.
std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string routeJSON(const std::string& path, const Route& route) {
    std::string json = "{\"path\": " + jsonText(path);
    if (route.status != 0) json += ", \"status\": " + std::to_string(route.status);
    if (!route.file.empty()) {
        json += ", \"file\": " + jsonText(route.file);
    } else {
        json += ", \"body\": " + jsonText(base64(route.body));
    }
    json += ", \"headers\": [";
    for (size_t i = 0; i < route.headers.size(); ++i) {
        if (i) json += ", ";
        json += '[';
        json += jsonText(route.headers[i].first);
        json += ", ";
        json += jsonText(route.headers[i].second);
        json += ']';
    }
    json += "]";
    if (!route.redirect.empty()) json += ", \"redirect\": " + jsonText(route.redirect);
    if (route.headDelay > 0) json += ", \"head_delay\": " + std::to_string(route.headDelay);
    if (route.bodyDelay > 0) json += ", \"body_delay\": " + std::to_string(route.bodyDelay);
    if (route.rate > 0) json += ", \"rate\": " + std::to_string(route.rate);
    if (route.noLength) json += ", \"no_length\": true";
    if (route.announcedLength >= 0) json += ", \"length\": " + std::to_string(route.announcedLength);
    if (route.closeAfter >= 0) json += ", \"close_after\": " + std::to_string(route.closeAfter);
    if (route.endless) json += ", \"endless\": true";
    if (route.interimStatus != 0) json += ", \"interim\": " + std::to_string(route.interimStatus);
    return json + "}";
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string readIfPresent(const std::string& path) {
    try {
        return readFile(path);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

bool ReceivedRequest::hasHeader(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalNoCase(key, name)) return true;
    }
    return false;
}

std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalNoCase(key, name)) return value;
    }
    return {};
}

HttpsServer::HttpsServer(HttpsServerOptions options) {
    if (options.dir.empty()) {
        ownDir_ = std::make_unique<TempDir>();
        dir_ = ownDir_->path();
    } else {
        dir_ = options.dir;
    }
    std::random_device random;
    const std::string tag = std::to_string(random());
    const std::string readyFile = dir_ + "/server-ready-" + tag + ".txt";
    const std::string logFile = dir_ + "/server-log-" + tag + ".txt";

    std::vector<std::string> args = {sourcePath("support/https_server.py"),
                                     "--port", std::to_string(options.port),
                                     "--dir", dir_,
                                     "--ready-file", readyFile};
    if (options.wrongHostCert) args.push_back("--wrong-host-cert");
    process_ = std::make_unique<SpawnedProgram>(LUMORA_PYTHON, args, std::vector<std::string>{},
                                                Output::file(logFile), Output::standardOutput());

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::vector<std::string> lines = split(readIfPresent(readyFile), '\n');
        if (lines.size() >= 3) {
            port_ = std::stoi(lines[0]);
            plainPort_ = std::stoi(lines[1]);
            unlink(readyFile.c_str());
            return;
        }
        if (process_->ended() || std::chrono::steady_clock::now() > giveUp) {
            process_.reset();  // killed if it still runs
            throw std::runtime_error("the test server did not start: " + readIfPresent(logFile));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The server process is killed and reaped before its directory goes.
HttpsServer::~HttpsServer() = default;

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsServer::plainURL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plainPort_) + path;
}

// One request to the control endpoint over the plain port; returns the body.
std::string HttpsServer::control(const std::string& method, const std::string& name,
                                 const std::string& body) const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(plainPort_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("cannot reach the test server's control port");
    }
    std::string request = method + " /_control/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("cannot send to the test server's control port");
        }
        sent += static_cast<size_t>(n);
    }
    std::string response;
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            throw std::runtime_error("no answer from the test server's control port");
        }
        if (n == 0) break;
        response.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    size_t headEnd = response.find("\r\n\r\n");
    if (response.compare(0, 13, "HTTP/1.1 200 ") != 0 || headEnd == std::string::npos) {
        throw std::runtime_error("control request " + name + " failed: " + response);
    }
    return response.substr(headEnd + 4);
}

void HttpsServer::setRoute(const std::string& path, const Route& route) {
    control("POST", "routes", routeJSON(path, route));
}

std::vector<ReceivedRequest> HttpsServer::requests() const {
    std::vector<ReceivedRequest> result;
    for (const std::string& line : split(control("GET", "log.txt", ""), '\n')) {
        if (line.empty()) continue;
        std::vector<std::string> fields = split(line, '\t');
        if (fields.size() < 2 || fields.size() % 2 != 0) throw std::runtime_error("bad request log line: " + line);
        ReceivedRequest request;
        request.method = percentDecoded(fields[0]);
        request.path = percentDecoded(fields[1]);
        for (size_t i = 2; i < fields.size(); i += 2) {
            request.headers.emplace_back(percentDecoded(fields[i]), percentDecoded(fields[i + 1]));
        }
        result.push_back(std::move(request));
    }
    return result;
}

void HttpsServer::reset() { control("POST", "reset", ""); }

}  // namespace lumora::test
