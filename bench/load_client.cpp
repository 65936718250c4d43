// Load client for the loopback API benchmark: one fresh connection per request, N concurrent
// clients, several servers measured in interleaved rounds so that drift of the machine (frequency,
// other load) spreads evenly over all of them.
//
//   corvane_load fetch PORT OUT_FILE
//       One GET of the status route; writes the raw reply bytes to OUT_FILE. Exit status 0 only
//       for a 200 reply.
//   corvane_load run [--rounds N] [--seconds S] [--clients 1,8] [--close normal,reset]
//                    NAME=PORT[:PID] NAME=PORT[:PID] ...
//       For each round, for each close mode, for each client count, every server in turn (the
//       order reversed on every other round) gets S seconds of load. Prints one row per close mode,
//       client count and server: requests, requests per second, p50 and p99 latency, errors and,
//       for a server named with its PID, its CPU time per request; then, for each server against
//       the last one named (the reference), the throughput ratio and the CPU-per-request ratio:
//       the median over rounds of the ratio within a round, and the ratio of the pooled totals.
//
// Close modes: "normal" closes the client socket with a FIN once the reply has arrived, which
// leaves the server's side of every connection in TIME_WAIT; "reset" sets SO_LINGER to zero
// first, so the close sends a reset and neither side keeps the connection. The kernel's TIME_WAIT
// work is the same for any server, so the normal mode dilutes the difference between two servers;
// the reset mode shows what each server itself costs.
//
// Server CPU is utime + stime of the whole process (every thread), from its CPU clock, read just
// before and just after each cell; pin the servers to a CPU of their own so that the load clients
// do not share it.
//
// A request is counted when the whole reply arrived (the server closed the connection) and it has
// the same bytes count as the first reply of that server and a 200 status line; anything else is an
// error. Latency runs from socket() to the end of the reply.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "corvane/core/posix.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string status_request(std::uint16_t port) {
    return "GET /api/local/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: corvane-load/1\r\nAccept: */*\r\n\r\n";
}

enum class CloseMode { normal, reset };

const char* name_of(CloseMode mode) {
    return mode == CloseMode::reset ? "reset" : "normal";
}

// One request on a fresh connection. Returns the reply bytes, or nothing when connecting, sending
// or receiving failed.
std::optional<std::string> request_once(std::uint16_t port, std::string_view request,
                                        CloseMode close_mode = CloseMode::normal) {
    const corvane::core::posix::UniqueFd owned(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!owned) return std::nullopt;
    const int fd = owned.get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < request.size()) {
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        if (sent == request.size()) {
            std::string bytes;
            char buffer[4096];
            for (;;) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                if (n == 0) {
                    reply = std::move(bytes);
                    break;
                }
                bytes.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    if (close_mode == CloseMode::reset) {
        linger abort{};
        abort.l_onoff = 1;
        abort.l_linger = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    return reply;  // closing the socket sends the FIN, or the reset the option asks for
}

// CPU time of a whole process (utime + stime of every thread, exited ones included), in
// nanoseconds; -1 when it cannot be read. The process CPU clock gives the same sum as the utime and
// stime fields of /proc/PID/stat, but to the nanosecond instead of in 10 ms ticks, so that a cell
// of half a second at one client is not quantised to a few ticks.
long long cpu_ns(pid_t pid) {
    clockid_t clock{};
    timespec now{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0) return -1;
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool is_ok(const std::string& reply) {
    return reply.starts_with("HTTP/1.1 200 ");
}

struct Target {
    std::string name;
    std::uint16_t port = 0;
    pid_t pid = 0;  // 0: CPU time not measured
    std::string request;
    std::size_t reply_size = 0;
};

struct Cell {
    std::uint64_t requests = 0;
    std::uint64_t errors = 0;
    double seconds = 0;
    long long cpu_ns = 0;    // server CPU over all rounds
    bool cpu_known = false;  // every round's server CPU could be read
    std::vector<std::uint32_t> latencies_ns;
    std::vector<double> round_rates;        // requests per second of each round
    std::vector<double> round_cpu_per_req;  // server CPU ns per request of each round, -1: none
};

void load(const Target& target, CloseMode close_mode, int clients, double seconds, Cell& cell) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    std::vector<std::vector<std::uint32_t>> latencies(static_cast<std::size_t>(clients));
    std::vector<std::uint64_t> errors(static_cast<std::size_t>(clients), 0);
    const long long ns_before = target.pid > 0 ? cpu_ns(target.pid) : -1;
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            auto& mine = latencies[static_cast<std::size_t>(i)];
            mine.reserve(1 << 16);
            while (Clock::now() < deadline) {
                const auto t0 = Clock::now();
                auto reply = request_once(target.port, target.request, close_mode);
                const auto t1 = Clock::now();
                if (!reply || reply->size() != target.reply_size || !is_ok(*reply)) {
                    ++errors[static_cast<std::size_t>(i)];
                    continue;
                }
                mine.push_back(static_cast<std::uint32_t>(
                    std::min<std::int64_t>(std::chrono::nanoseconds(t1 - t0).count(), UINT32_MAX)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const long long ns_after = target.pid > 0 ? cpu_ns(target.pid) : -1;
    std::uint64_t requests = 0;
    for (int i = 0; i < clients; ++i) {
        const auto& mine = latencies[static_cast<std::size_t>(i)];
        requests += mine.size();
        cell.errors += errors[static_cast<std::size_t>(i)];
        cell.latencies_ns.insert(cell.latencies_ns.end(), mine.begin(), mine.end());
    }
    cell.requests += requests;
    cell.seconds += elapsed;
    cell.round_rates.push_back(static_cast<double>(requests) / elapsed);
    const bool first_round = cell.round_rates.size() == 1;
    if (ns_before >= 0 && ns_after >= ns_before && (first_round || cell.cpu_known)) {
        cell.cpu_known = true;
        cell.cpu_ns += ns_after - ns_before;
        // -1 keeps the rounds aligned with the other server's when this round served nothing.
        cell.round_cpu_per_req.push_back(requests > 0 ? static_cast<double>(ns_after - ns_before) /
                                                            static_cast<double>(requests)
                                                      : -1);
    } else {
        cell.cpu_known = false;
    }
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile_us(std::vector<std::uint32_t>& values, double p) {
    if (values.empty()) return 0;
    auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k] / 1000.0;
}

int fetch(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s fetch PORT OUT_FILE\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    auto reply = request_once(port, status_request(port));
    if (!reply) {
        std::fprintf(stderr, "no reply from 127.0.0.1:%u\n", port);
        return 1;
    }
    std::ofstream(argv[3], std::ios::binary) << *reply;
    return is_ok(*reply) ? 0 : 1;
}

std::vector<int> parse_counts(const char* text) {
    std::vector<int> counts;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 256) return {};
        counts.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') return {};
    }
    return counts;
}

std::vector<CloseMode> parse_close_modes(const char* text) {
    std::vector<CloseMode> modes;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        if (word == "normal") {
            modes.push_back(CloseMode::normal);
        } else if (word == "reset") {
            modes.push_back(CloseMode::reset);
        } else {
            return {};
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
        if (rest.empty()) return {};
    }
    return modes;
}

// "PORT" or "PORT:PID", each a whole positive number in range.
bool parse_server(std::string_view text, Target& target) {
    auto number = [](std::string_view digits, long long max, long long& out) {
        if (digits.empty() || digits.size() > 10) return false;
        out = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return out >= 1 && out <= max;
    };
    const auto colon = text.find(':');
    long long port = 0;
    if (!number(text.substr(0, colon), 65535, port)) return false;
    target.port = static_cast<std::uint16_t>(port);
    if (colon != std::string_view::npos) {
        long long pid = 0;
        if (!number(text.substr(colon + 1), 0x7fffffff, pid)) return false;
        target.pid = static_cast<pid_t>(pid);
    }
    return true;
}

int run(int argc, char** argv) {
    int rounds = 5;
    double seconds = 1.0;
    std::vector<int> client_counts{1, 8};
    std::vector<CloseMode> close_modes{CloseMode::normal, CloseMode::reset};
    std::vector<Target> targets;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::max(0.05, std::atof(argv[++i]));
        } else if (arg == "--clients" && i + 1 < argc) {
            client_counts = parse_counts(argv[++i]);
            if (client_counts.empty()) {
                std::fprintf(stderr, "bad --clients list\n");
                return 2;
            }
        } else if (arg == "--close" && i + 1 < argc) {
            close_modes = parse_close_modes(argv[++i]);
            if (close_modes.empty()) {
                std::fprintf(stderr, "bad --close list (normal, reset or both, comma-separated)\n");
                return 2;
            }
        } else if (auto eq = arg.find('='); eq != std::string_view::npos && eq > 0) {
            Target target;
            target.name = std::string(arg.substr(0, eq));
            if (!parse_server(arg.substr(eq + 1), target)) {
                std::fprintf(stderr, "bad server %s: expected NAME=PORT or NAME=PORT:PID\n",
                             argv[i]);
                return 2;
            }
            target.request = status_request(target.port);
            targets.push_back(std::move(target));
        } else {
            std::fprintf(stderr,
                         "usage: %s run [--rounds N] [--seconds S] [--clients 1,8] "
                         "[--close normal,reset] NAME=PORT[:PID]...\n",
                         argv[0]);
            return 2;
        }
    }
    if (targets.empty()) {
        std::fprintf(stderr, "no servers named\n");
        return 2;
    }
    for (auto& target : targets) {
        auto reply = request_once(target.port, target.request);
        if (!reply || !is_ok(*reply)) {
            std::fprintf(stderr, "%s (port %u) gives no 200 reply\n", target.name.c_str(),
                         target.port);
            return 1;
        }
        if (target.pid > 0 && cpu_ns(target.pid) < 0) {
            std::fprintf(stderr, "%s: cannot read the CPU time of process %d\n",
                         target.name.c_str(), static_cast<int>(target.pid));
            return 1;
        }
        target.reply_size = reply->size();
    }

    // cells[m][c][t]: close mode m, client count c, target t.
    std::vector<std::vector<std::vector<Cell>>> cells(
        close_modes.size(),
        std::vector<std::vector<Cell>>(client_counts.size(), std::vector<Cell>(targets.size())));
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t m = 0; m < close_modes.size(); ++m) {
            for (std::size_t c = 0; c < client_counts.size(); ++c) {
                for (std::size_t k = 0; k < targets.size(); ++k) {
                    std::size_t t = round % 2 == 0 ? k : targets.size() - 1 - k;
                    load(targets[t], close_modes[m], client_counts[c], seconds, cells[m][c][t]);
                }
            }
        }
    }

    auto cpu_us_per_request = [&](const Cell& cell) {
        return cell.cpu_known && cell.requests > 0
                   ? static_cast<double>(cell.cpu_ns) / 1000 / static_cast<double>(cell.requests)
                   : 0.0;
    };
    std::printf("%-10s %6s %7s %9s %10s %9s %9s %7s %10s %8s\n", "server", "close", "clients",
                "requests", "req/s", "p50 us", "p99 us", "errors", "cpu us/req", "reply B");
    for (std::size_t m = 0; m < close_modes.size(); ++m) {
        for (std::size_t c = 0; c < client_counts.size(); ++c) {
            for (std::size_t t = 0; t < targets.size(); ++t) {
                Cell& cell = cells[m][c][t];
                const double rate =
                    cell.seconds > 0 ? static_cast<double>(cell.requests) / cell.seconds : 0;
                char cpu[32] = "-";
                if (cell.cpu_known)
                    std::snprintf(cpu, sizeof cpu, "%.1f", cpu_us_per_request(cell));
                std::printf(
                    "%-10s %6s %7d %9llu %10.0f %9.1f %9.1f %7llu %10s %8zu\n",
                    targets[t].name.c_str(), name_of(close_modes[m]), client_counts[c],
                    static_cast<unsigned long long>(cell.requests), rate,
                    percentile_us(cell.latencies_ns, 0.50), percentile_us(cell.latencies_ns, 0.99),
                    static_cast<unsigned long long>(cell.errors), cpu, targets[t].reply_size);
            }
        }
    }

    // Each round measures the servers back to back, so the ratio within a round sees the same
    // machine; the median over rounds is robust to bursts of outside load hitting one cell.
    auto paired_median = [](const std::vector<double>& mine, const std::vector<double>& theirs) {
        std::vector<double> paired;
        for (std::size_t r = 0; r < mine.size() && r < theirs.size(); ++r) {
            if (theirs[r] > 0 && mine[r] >= 0) paired.push_back(mine[r] / theirs[r]);
        }
        const std::size_t count = paired.size();
        return std::pair{median(std::move(paired)), count};
    };
    const std::size_t reference = targets.size() - 1;
    for (std::size_t t = 0; t < reference; ++t) {
        for (std::size_t m = 0; m < close_modes.size(); ++m) {
            for (std::size_t c = 0; c < client_counts.size(); ++c) {
                const Cell& mine = cells[m][c][t];
                const Cell& theirs = cells[m][c][reference];
                const auto [rate_ratio, rate_rounds] =
                    paired_median(mine.round_rates, theirs.round_rates);
                const double my_rate =
                    mine.seconds > 0 ? static_cast<double>(mine.requests) / mine.seconds : 0;
                const double their_rate =
                    theirs.seconds > 0 ? static_cast<double>(theirs.requests) / theirs.seconds : 0;
                std::printf(
                    "ratio %s/%s, %s close, %d client%s: req/s %.2fx (median of %zu paired "
                    "rounds; pooled %.2fx)",
                    targets[t].name.c_str(), targets[reference].name.c_str(),
                    name_of(close_modes[m]), client_counts[c], client_counts[c] == 1 ? "" : "s",
                    rate_ratio, rate_rounds, their_rate > 0 ? my_rate / their_rate : 0);
                if (mine.cpu_known && theirs.cpu_known && cpu_us_per_request(theirs) > 0) {
                    const auto [cpu_ratio, cpu_rounds] =
                        paired_median(mine.round_cpu_per_req, theirs.round_cpu_per_req);
                    std::printf(
                        ", server CPU per request %.2fx (median of %zu paired rounds; pooled "
                        "%.2fx)",
                        cpu_ratio, cpu_rounds,
                        cpu_us_per_request(mine) / cpu_us_per_request(theirs));
                }
                std::printf("\n");
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "fetch") return fetch(argc, argv);
    if (argc >= 2 && std::string_view(argv[1]) == "run") return run(argc, argv);
    std::fprintf(stderr, "usage: %s fetch PORT OUT_FILE | run [options] NAME=PORT...\n", argv[0]);
    return 2;
}
