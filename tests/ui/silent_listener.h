/*
 * Listens on a loopback port and has a background thread take connections and hold them open
 * without reading or writing. A test hands Port() to a client and can watch Accepted() to learn
 * that the client got through. Close(), which the destructor also calls, stops the thread before
 * it touches the sockets.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vendrill::test {

// A server that takes every TCP connection on 127.0.0.1 and never answers,
// as a host behind a firewall that swallows the traffic: the client waits.
class TSilentListener {
  public:
    TSilentListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system picks a free one at bind and getsockname reads it
        // back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the silent listener cannot listen");
        port_ = ntohs(address.sin_port);
        // Started last, because Accept() uses listener_ at once.
        thread_ = std::thread([this] { Accept(); });
    }
    ~TSilentListener() { Close(); }
    TSilentListener(const TSilentListener&) = delete;
    TSilentListener& operator=(const TSilentListener&) = delete;

    int Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }

    // Drops every connection taken and stops listening.
    void Close() {
        // After the join the thread is no longer joinable, so a second call, such as the
        // destructor's, does nothing.
        if (!thread_.joinable()) return;
        closing_ = true;
        thread_.join();
        const std::lock_guard lock(mutex_);
        for (const int fd : connections_) ::close(fd);
        connections_.clear();
        ::close(listener_);
    }

  private:
    void Accept() {
        while (!closing_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The timeout lets the loop see closing_ within about 50 ms when no client comes.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const std::lock_guard lock(mutex_);
            connections_.push_back(fd);
            ++accepted_;
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> closing_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<int> connections_;
    std::thread thread_;
};

}  // namespace vendrill::test
