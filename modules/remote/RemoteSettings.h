// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include <optional>
#include <string>
#include <vector>

namespace norv::remote {

/// How the remote module reaches its message servers and what it offers them.
/// Each value comes from its setter when the host set one, else from its
/// environment variable, else from its default; a variable that is set but
/// empty counts as empty. Read when the bridge starts. Thread-safe.
class NORV_REMOTE_EXPORT RemoteSettings {
public:
    /// NORV_NATS_URL: one or more server URLs, separated by commas; none by
    /// default, and then the bridge does not start.
    ///@{
    static void SetServers(const std::string& urls);
    static std::vector<std::string> Servers();
    ///@}
    /// NORV_NODE: this process's name among nodes; default host name and
    /// process id. A node name is letters, digits, '-' and '_' only.
    ///@{
    static void SetNode(const std::string& node);
    static std::string Node();
    ///@}
    /// NORV_NATS_USER, NORV_NATS_PASSWORD, NORV_NATS_TOKEN, NORV_NATS_CREDS
    /// (a credentials file): secrets, handed to the client and shown nowhere.
    /// The password and the token may instead be the first line of the file
    /// that NORV_NATS_PASSWORD_FILE or NORV_NATS_TOKEN_FILE names. A server
    /// URL never carries them: it shows in the process list.
    ///@{
    static void SetUser(const std::string& user);
    static void SetPassword(const std::string& password);
    static void SetToken(const std::string& token);
    static void SetCredentialsFile(const std::string& path);
    static std::string User();
    static std::string Password();
    static std::string Token();
    static std::string CredentialsFile();
    ///@}
    /// NORV_NATS_TLS_CA, NORV_NATS_TLS_CERT, NORV_NATS_TLS_KEY: files for a TLS
    /// connection; any of them (or a tls:// URL) asks for TLS.
    ///@{
    static void SetTlsCaFile(const std::string& path);
    static void SetTlsCertFile(const std::string& path);
    static void SetTlsKeyFile(const std::string& path);
    static std::string TlsCaFile();
    static std::string TlsCertFile();
    static std::string TlsKeyFile();
    ///@}
    /// NORV_REMOTE_EXPORT: the local components other nodes may reach, by
    /// name, separated by commas; default none.
    ///@{
    static void SetExports(const std::vector<std::string>& names);
    static std::vector<std::string> Exports();
    ///@}
    /// NORV_REMOTE_DURABLE: the exports whose messages the server keeps
    /// until they are taken here (its JetStream store), so that they outlive
    /// a restart of the server or of this node; "*" for every export. Default
    /// none: messages are delivered at most once, and what is lost is counted.
    ///@{
    static void SetDurable(const std::vector<std::string>& names);
    static std::vector<std::string> Durable();
    ///@}
    /// NORV_REMOTE_SHOUTS: message classes whose shouts cross to other nodes.
    ///@{
    static void SetShoutable(const std::vector<std::string>& classNames);
    static std::vector<std::string> Shoutable();
    ///@}
    /// NORV_REMOTE_CALL_TIMEOUT_MS: how long a call waits for its answer; 2000.
    ///@{
    static void SetCallTimeoutMs(int milliseconds);
    static int CallTimeoutMs();
    ///@}
    /// NORV_REMOTE_ANNOUNCE_MS: how often a node's heartbeat goes to the one
    /// node that watches it; 1000. A node not heard for three of these is
    /// taken as gone by its watcher, which tells the others.
    ///@{
    static void SetAnnounceIntervalMs(int milliseconds);
    static int AnnounceIntervalMs();
    ///@}

    /// NORV_REMOTE_QUEUE_LIMIT: how many messages from other nodes wait at
    /// most in the client library before it drops them, and how many
    /// messages a component's queue holds at most before what other nodes
    /// send it is dropped; 65536. What is dropped is counted as lost by the
    /// receiving node, reported once and told to its sender.
    ///@{
    static void SetReceiveQueueLimit(int messages);
    static int ReceiveQueueLimit();
    ///@}

    /// Forgets every setter's value (the environment counts again).
    static void Reset();

    /// Whether a text may name a node; the default name is made to fit.
    static bool IsValidNodeName(const std::string& name);
    /// The URL with any user, password or token in it replaced by "***".
    static std::string RedactUrl(const std::string& url);
    /// Whether the URL carries a user, password or token.
    static bool HasCredentials(const std::string& url);
};

} // namespace norv::remote
