/*
 * Gives tests real TCP connections within the machine, with each descriptor closed by the object
 * that owns it. A listener takes a port in its constructor, Connect makes a client for it and
 * Accept yields the other end. MarkOf pairs a socket's number with its local address without
 * taking ownership.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "engine/service/socket_watch.h"

namespace vendrill::test {

// A descriptor of the test's own, closed with the object.
class TDescriptor {
  public:
    explicit TDescriptor(int fd = -1) : fd_(fd) {}
    ~TDescriptor() { Close(); }
    // The source is left at -1, so only one object closes the descriptor.
    TDescriptor(TDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    // Resetting to -1 makes a second call, or the destructor after it, do nothing.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

inline std::string LocalAddress(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("getsockname failed");
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + "/" + std::to_string(ntohs(address.sin_port));
}

// A listener on a free loopback port; its connections are taken as they come.
class TLoopbackListener {
  public:
    TLoopbackListener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // The port stays 0, which has the system choose a free one at bind; getsockname below
        // reads back which. If a step throws, the socket member is already built and closes
        // itself.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_.get() < 0 ||
            bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(socket_.get(), 8) != 0)
            throw std::runtime_error("no loopback listener");
        socklen_t length = sizeof address;
        getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }

    // A client socket connected to the listener (its other end waits in the
    // listener's queue).
    TDescriptor Connect() const {
        TDescriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        if (client.get() < 0 ||
            connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("no loopback connection");
        return client;
    }

    // Waits until a connection is queued. A failure gives a descriptor of -1, not an exception, so
    // the caller checks get().
    TDescriptor Accept() const {
        return TDescriptor(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

    int fd() const { return socket_.get(); }

  private:
    TDescriptor socket_;
    unsigned short port_ = 0;
};

inline TSocketMark MarkOf(int fd) {
    return {fd, LocalAddress(fd)};
}

}  // namespace vendrill::test
