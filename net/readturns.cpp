#include "net/readturns.h"

ReadTurns::WakeUp ReadTurns::wakeUp() const
{
    return WakeUp(habits_, std::chrono::steady_clock::now() + inputTurn);
}

// Datagrams are read and announced until nothing more waits or a batch's
// worth is done. Where waiting for the next one costs less than a round of
// the event loop, the next read waits for it, if a whole wait still fits in
// the wake-up's turn.
ReadTurns::Read ReadTurns::WakeUp::next(int taken)
{
    announced_ += taken;
    if (announced_ >= datagramsPerWakeUp)
        return Read::done;
    if (taken == habits_.datagramsPerRead) {
        waiting_ = false;
        return Read::now;
    }
    if ((waiting_ && taken == 0) || habits_.nextDatagramWait.count() == 0 ||
        turnEnds_ - std::chrono::steady_clock::now() < habits_.nextDatagramWait)
        return Read::done;
    waiting_ = true;
    return Read::waiting;
}

// After a batch's worth more may wait, and where the system hands out
// socket notifications before input, wake-ups that take less can follow
// one another without end as well: then the next wake-up waits for a
// posted event, which comes only once the queued events have been handled,
// and a request or two at a time costs no detour. A socket watched through
// batches (Linux) needs none after a batch's worth.
bool ReadTurns::resumeAfterQueuedEvents(int announced)
{
    const auto inputsTurn = [this] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastInputTurn_ < inputTurn)
            return false;
        lastInputTurn_ = now;
        return true;
    };
    return (announced >= datagramsPerWakeUp && !habits_.watchedThroughBatches) ||
           (announced > 0 && habits_.inputWaitsBehindSockets && inputsTurn());
}
