#pragma once

// The ends of the kernel's netlink dumps, in its byte order (a little-endian
// machine's here), as the tests of each dump feed them after its messages.

#include <QMetaType>

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
Q_DECLARE_METATYPE(Bytes)

namespace netlinkmessages {

inline const Bytes done = {
    20, 0, 0, 0, 3, 0, 2, 0, // nlmsg_len 20, NLMSG_DONE, NLM_F_MULTI
    7,  0, 0, 0, 0, 0, 0, 0, // nlmsg_seq 7, nlmsg_pid
    0,  0, 0, 0,             // error 0: the dump is whole
};

inline const Bytes interruptedDone = {
    20, 0, 0, 0, 3, 0, 0x12, 0, // nlmsg_len 20, NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR
    7,  0, 0, 0, 0, 0, 0,    0, // nlmsg_seq 7, nlmsg_pid
    0,  0, 0, 0,                // error 0
};

inline const Bytes failedDone = {
    20,   0,    0,    0,    3, 0, 2, 0, // nlmsg_len 20, NLMSG_DONE, NLM_F_MULTI
    7,    0,    0,    0,    0, 0, 0, 0, // nlmsg_seq 7, nlmsg_pid
    0xfc, 0xff, 0xff, 0xff,             // error -EINTR: the kernel gave up on the dump
};

} // namespace netlinkmessages
