// The editor tool as the link tests play it: a listening socket on a free loopback port, and the
// tool's side of the exchange.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "farm/dynamicterrain/editor/editorlink.h"

// The tool's side: a listening socket on a free loopback port; each accepted connection runs the
// script on a thread of its own.
struct TTestTool
{
    TTestTool()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(listener, 4);
        socklen_t n = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~TTestTool()
    {
        if (worker.joinable())
            worker.join();
        close(listener);
    }
    void Serve(std::function<void(int)> script)
    {
        if (worker.joinable())
            worker.join();
        worker = std::thread([this, script] {
            const int fd = accept(listener, nullptr, nullptr);
            script(fd);
            close(fd);
        });
    }
    void Wait()
    {
        if (worker.joinable())
            worker.join();
    }

    int listener = -1;
    int port = 0;
    std::thread worker;
};

inline bool Read(int fd, void* out, size_t n)
{
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0)
    {
        const ssize_t got = recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

inline void Write(int fd, const void* data, size_t n)
{
    (void)!send(fd, data, n, MSG_NOSIGNAL);
}

template <class T>
T ReadValue(int fd)
{
    T v{};
    Read(fd, &v, sizeof(v));
    return v;
}

inline std::vector<std::string> ReadList(int fd)
{
    std::vector<std::string> names;
    const int32_t count = ReadValue<int32_t>(fd);
    for (int i = 0; i < count; ++i)
    {
        const uint8_t length = ReadValue<uint8_t>(fd);
        std::string name(length, ' ');
        Read(fd, name.data(), length);
        names.push_back(name);
    }
    return names;
}


// What the tool saw and answers in one status step.
struct TStep
{
    std::string status;
    float progress = 0;
    uint32_t size = kEditorLinkBlockSize;
    std::vector<std::string> commands;
    TEditorStateBlock block = {};
    uint8_t acknowledge = 0;
};

// The tool's part of a status step.
inline void AnswerStep(int fd, TStep* step)
{
    if (ReadValue<uint8_t>(fd) != 2)
        return;
    const uint8_t length = ReadValue<uint8_t>(fd);
    step->status.assign(length, ' ');
    Read(fd, step->status.data(), length);
    step->progress = ReadValue<float>(fd);
    Write(fd, &kEditorLinkReply, 4);
    Write(fd, &step->size, 4);
    if (step->size != kEditorLinkBlockSize)
        return;
    const uint8_t n = uint8_t(step->commands.size());
    Write(fd, &n, 1);
    for (const std::string& c : step->commands)
    {
        const uint8_t l = uint8_t(c.size());
        Write(fd, &l, 1);
        Write(fd, c.data(), l);
    }
    Write(fd, &step->block, sizeof(step->block));
    step->acknowledge = ReadValue<uint8_t>(fd);
}
