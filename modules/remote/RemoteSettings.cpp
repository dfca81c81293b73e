// SPDX-License-Identifier: MIT
#include "remote/RemoteSettings.h"

#include "norv/platform/Process.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace norv::remote {
namespace {

// Keeps the remote module's settings as text under environment variable names and turns them into
// lists, numbers, names and secrets on request. A setter stores its text in one locked map; a
// getter looks there first, then in the environment, and falls back to a default or an empty
// result. Nothing parsed is cached, so a getter called after a setter gives the new value, while
// results handed out earlier stay as they were. Helpers at the end check node names and hide the
// user information in URLs.
constexpr int kDefaultCallTimeoutMs = 2000;
constexpr int kDefaultAnnounceIntervalMs = 1000;
constexpr int kDefaultReceiveQueueLimit = 65536;

std::mutex& SettingsLock()
{
    // Built on first use, like the map below, so a setter called from another file's static
    // initialiser still finds it ready.
    static std::mutex lock;
    return lock;
}

// Values the host set, by environment variable name.
std::map<std::string, std::string>& Overrides()
{
    static std::map<std::string, std::string> values;
    return values;
}

void Set(const char* variable, std::string value)
{
    std::lock_guard lock(SettingsLock());
    Overrides()[variable] = std::move(value);
}

std::optional<std::string> Lookup(const char* variable)
{
    {
        std::lock_guard lock(SettingsLock());
        auto found = Overrides().find(variable);
        // An override counts even when it is empty: SetServers("") hides NORV_NATS_URL in the
        // environment and leaves no servers. The text is copied before the lock is released, so a
        // later Set cannot change it under the reader.
        if (found != Overrides().end())
            return found->second;
    }
    if (const char* value = std::getenv(variable))
        return std::string(value);
    return std::nullopt;
}

std::string Text(const char* variable)
{
    return Lookup(variable).value_or("");
}

// A secret from its variable, else from the file that NAME_FILE names (its
// first line), so that it never needs to be written where others read it.
std::string Secret(const char* variable)
{
    const std::optional<std::string> value = Lookup(variable);
    // An empty value counts as unset here, so an empty NORV_NATS_PASSWORD still leads on to
    // NORV_NATS_PASSWORD_FILE.
    if (value && !value->empty())
        return *value;
    const std::optional<std::string> path = Lookup((std::string(variable) + "_FILE").c_str());
    if (!path || path->empty())
        return "";
    std::ifstream file(*path);
    std::string line;
    std::getline(file, line);
    // getline removes only the '\n'; a file with CRLF line ends would otherwise leave '\r' as part
    // of the secret.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        // Blank items are dropped and the others trimmed of spaces and tabs: " a, ,b" gives "a"
        // and "b". Order and duplicates are kept.
        if (first != std::string::npos)
            items.push_back(item.substr(first, last - first + 1));
    }
    return items;
}

// The reverse of SplitList as long as no item holds a comma; "a,b" as one name would come back as
// two. An empty list gives "", which as an override hides the environment's list.
std::string JoinList(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

// A positive whole number, at most 3,600,000 (an hour in milliseconds).
int PositiveNumber(const char* variable, int fallback)
{
    const std::optional<std::string> text = Lookup(variable);
    if (!text || text->empty())
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // The whole text must be a number: "250" is taken, but "250ms" stops at 'm' and gives the
    // fallback. Values out of range are not clamped; a call time-out set to 0 reads back as 2000.
    // Digits too many for a long come back as its maximum and fail the upper limit where long is
    // 64 bits wide.
    return (*end == '\0' && value > 0 && value <= 3600000) ? static_cast<int>(value) : fallback;
}

bool IsNodeCharacter(char c)
{
    // Plain ASCII ranges do not depend on the locale; a UTF-8 letter fails on each of its bytes.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string DefaultNode()
{
    std::string host = norv::platform::HostName();
    for (char& c : host)
        if (!IsNodeCharacter(c))
            c = '_';
    if (host.empty())
        host = "node";
    // Host "pc.lan" with process 42 gives "pc_lan-42"; the process id keeps apart processes
    // running at once on one host.
    return host + "-" + std::to_string(norv::platform::CurrentProcessId());
}

} // namespace

void RemoteSettings::SetServers(const std::string& urls) { Set("NORV_NATS_URL", urls); }
std::vector<std::string> RemoteSettings::Servers() { return SplitList(Text("NORV_NATS_URL")); }

void RemoteSettings::SetNode(const std::string& node) { Set("NORV_NODE", node); }
std::string RemoteSettings::Node()
{
    const std::optional<std::string> node = Lookup("NORV_NODE");
    return node && !node->empty() ? *node : DefaultNode();
}

void RemoteSettings::SetUser(const std::string& user) { Set("NORV_NATS_USER", user); }
void RemoteSettings::SetPassword(const std::string& password) { Set("NORV_NATS_PASSWORD", password); }
void RemoteSettings::SetToken(const std::string& token) { Set("NORV_NATS_TOKEN", token); }
void RemoteSettings::SetCredentialsFile(const std::string& path) { Set("NORV_NATS_CREDS", path); }
std::string RemoteSettings::User() { return Text("NORV_NATS_USER"); }
std::string RemoteSettings::Password() { return Secret("NORV_NATS_PASSWORD"); }
std::string RemoteSettings::Token() { return Secret("NORV_NATS_TOKEN"); }
std::string RemoteSettings::CredentialsFile() { return Text("NORV_NATS_CREDS"); }

void RemoteSettings::SetTlsCaFile(const std::string& path) { Set("NORV_NATS_TLS_CA", path); }
void RemoteSettings::SetTlsCertFile(const std::string& path) { Set("NORV_NATS_TLS_CERT", path); }
void RemoteSettings::SetTlsKeyFile(const std::string& path) { Set("NORV_NATS_TLS_KEY", path); }
std::string RemoteSettings::TlsCaFile() { return Text("NORV_NATS_TLS_CA"); }
std::string RemoteSettings::TlsCertFile() { return Text("NORV_NATS_TLS_CERT"); }
std::string RemoteSettings::TlsKeyFile() { return Text("NORV_NATS_TLS_KEY"); }

void RemoteSettings::SetExports(const std::vector<std::string>& names) { Set("NORV_REMOTE_EXPORT", JoinList(names)); }
std::vector<std::string> RemoteSettings::Exports() { return SplitList(Text("NORV_REMOTE_EXPORT")); }

void RemoteSettings::SetDurable(const std::vector<std::string>& names) { Set("NORV_REMOTE_DURABLE", JoinList(names)); }
std::vector<std::string> RemoteSettings::Durable() { return SplitList(Text("NORV_REMOTE_DURABLE")); }

void RemoteSettings::SetShoutable(const std::vector<std::string>& classNames)
{
    Set("NORV_REMOTE_SHOUTS", JoinList(classNames));
}
std::vector<std::string> RemoteSettings::Shoutable() { return SplitList(Text("NORV_REMOTE_SHOUTS")); }

void RemoteSettings::SetCallTimeoutMs(int milliseconds)
{
    Set("NORV_REMOTE_CALL_TIMEOUT_MS", std::to_string(milliseconds));
}
int RemoteSettings::CallTimeoutMs() { return PositiveNumber("NORV_REMOTE_CALL_TIMEOUT_MS", kDefaultCallTimeoutMs); }

void RemoteSettings::SetAnnounceIntervalMs(int milliseconds)
{
    Set("NORV_REMOTE_ANNOUNCE_MS", std::to_string(milliseconds));
}
int RemoteSettings::AnnounceIntervalMs()
{
    return PositiveNumber("NORV_REMOTE_ANNOUNCE_MS", kDefaultAnnounceIntervalMs);
}

void RemoteSettings::SetReceiveQueueLimit(int messages)
{
    Set("NORV_REMOTE_QUEUE_LIMIT", std::to_string(messages));
}
int RemoteSettings::ReceiveQueueLimit()
{
    return PositiveNumber("NORV_REMOTE_QUEUE_LIMIT", kDefaultReceiveQueueLimit);
}

void RemoteSettings::Reset()
{
    // Only what the setters stored goes; values from the environment count again from the next
    // lookup.
    std::lock_guard lock(SettingsLock());
    Overrides().clear();
}

bool RemoteSettings::IsValidNodeName(const std::string& name)
{
    // The loop below would accept an empty name, so it is refused here.
    if (name.empty() || name.size() > 128)
        return false;
    for (char c : name)
        if (!IsNodeCharacter(c))
            return false;
    return true;
}

namespace {

// Where the user information of a URL would end: its last '@' before the
// path, so that a password holding '@' is covered whole; npos without one.
std::string::size_type UserInfoEnd(const std::string& url, std::string::size_type& start)
{
    const auto scheme = url.find("://");
    start = scheme == std::string::npos ? 0 : scheme + 3;
    // The search begins after "://", since the scheme's own slashes would otherwise end the
    // authority at once.
    const auto authorityEnd = url.find_first_of("/?#", start);
    const auto at = url.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 1);
    return at == std::string::npos || at < start ? std::string::npos : at;
}

} // namespace

std::string RemoteSettings::RedactUrl(const std::string& url)
{
    std::string::size_type start = 0;
    const auto at = UserInfoEnd(url, start);
    if (at == std::string::npos)
        return url;
    return url.substr(0, start) + "***" + url.substr(at);
}

bool RemoteSettings::HasCredentials(const std::string& url)
{
    std::string::size_type start = 0;
    return UserInfoEnd(url, start) != std::string::npos;
}

} // namespace norv::remote
