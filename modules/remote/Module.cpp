// SPDX-License-Identifier: MIT
// What the remote module makes creatable: the bridge, its proxies, the ping,
// and the standard data messages that no other module registers, so that a
// node can re-create them by class name.
#include "remote/MessageCodec.h"
#include "remote/ProxyScheduler.h"
#include "remote/RemoteBridge.h"
#include "remote/RemoteLeftMsg.h"
#include "remote/RemotePingMsg.h"
#include "remote/RemoteProxy.h"

#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"

namespace norv::remote {
namespace {

using lorvat::ObjectFactoryClass;

constexpr const char* kNotes = "No usage notes provided";
// Kind 1: a thread of its own; kind 0: none (the bridge attaches proxies to
// its proxy scheduler).
constexpr short kOwnThread = 1;
constexpr short kNoScheduler = 0;
constexpr short kDefaultThread = 2;

ObjectFactoryClass<RemoteBridge> s_Bridge("CRemoteBridge", "Component", true, kOwnThread, 1,
                                          "Joins this process to other nodes through a message server", kNotes);
ObjectFactoryClass<RemoteProxy> s_Proxy("CRemoteProxy", "Remote", false, kNoScheduler, 1,
                                        "Stands for a component of another node", kNotes);
ObjectFactoryClass<ProxyScheduler> s_ProxyScheduler("CRemoteProxyScheduler", "Scheduler", false, kNoScheduler, 1,
                                                    "Sends what is queued to proxies on the thread that queued it",
                                                    kNotes);
ObjectFactoryClass<RemotePingMsg> s_Ping("RemotePingMsg", "Message", false, kDefaultThread, 1,
                                         "A test message with bytes to carry", kNotes);
ObjectFactoryClass<RemoteLeftMsg> s_Left("RemoteLeftMsg", "Message", false, kDefaultThread, 1,
                                         "Says that a component of another node can no longer be reached", kNotes);
ObjectFactoryClass<lorvat::StringMsg> s_String("StringMsg", "Message", false, kDefaultThread, 1, "A text", kNotes);
ObjectFactoryClass<lorvat::LogMessage> s_Log("LogMessage", "Message", false, kDefaultThread, 1, "A line to log",
                                             kNotes);
ObjectFactoryClass<lorvat::BrowseMessage> s_Browse("BrowseMessage", "Message", false, kDefaultThread, 1,
                                                   "A prompt", kNotes);
ObjectFactoryClass<lorvat::StringListMsg> s_Strings("StringListMsg", "Message", false, kDefaultThread, 1,
                                                    "A list of texts", kNotes);
ObjectFactoryClass<lorvat::IntegerMsg> s_Integer("IntegerMsg", "Message", false, kDefaultThread, 1, "A number",
                                                 kNotes);
ObjectFactoryClass<lorvat::MsgCountsMsg> s_Counts("MsgCountsMsg", "Message", false, kDefaultThread, 1,
                                                  "Counts of messages sent and received", kNotes);

const RemoteCodec<MemberCodec<RemotePingMsg>> s_PingCodec("RemotePingMsg");

} // namespace
} // namespace norv::remote
