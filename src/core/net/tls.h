#pragma once

#include <cstddef>
#include <memory>
#include <string>

// TLS over an already connected non-blocking socket, made by OpenSSL: TLS 1.2 or
// later, SNI, and the server's certificate verified against the system's trust
// store (SSL_CERT_FILE and SSL_CERT_DIR as in every OpenSSL program), plus caFile
// when given, and against the host name (or IP address). Every wait has a timeout.
// Failures raise Exception with a Russian text that names the reason.
// Streams of one run share a context per caFile, and a stream resumes the TLS session
// of an earlier one to the same host and port through the same proxy ("" for none).
class TTlsStream {
public:
    TTlsStream(int fd, const std::string& host, int port, const std::string& proxy, const std::string& caFile);
    ~TTlsStream();
    TTlsStream(const TTlsStream&) = delete;
    TTlsStream& operator=(const TTlsStream&) = delete;

    // Makes the shared context for caFile ahead of the first stream, while the
    // connection is still being made. A failure is left to the constructor to raise.
    static void Prepare(const std::string& caFile) noexcept;

    // Shakes hands and checks the certificate; false when timeoutMs passed first.
    bool Handshake(int timeoutMs);
    // Sends what the peer takes within timeoutMs; returns the count sent, 0 on timeout.
    std::size_t Write(const void* data, std::size_t size, int timeoutMs);
    // True when data (or the end of the stream) can be read without waiting longer.
    bool WaitForData(int timeoutMs);
    // Returns the count read; 0 at the end of the stream (with or without the
    // peer's close_notify, as many servers end) or after timeoutMs without data.
    // A record cut short is an error.
    std::size_t Read(void* buffer, std::size_t size, int timeoutMs);
    // True once the peer ended the stream with close_notify: only then does the
    // end of the stream say that nothing was cut off.
    bool EndedCleanly() const;

    struct State;

private:
    std::unique_ptr<State> Self;
};
