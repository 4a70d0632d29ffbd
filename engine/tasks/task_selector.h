#pragma once
// Chooses, by a device's technology code, which task performs an operation. Up to nine pairs of
// (technology code, task type); the first pair whose code matches is built with the arguments
// shared by all alternatives, and a `Default` task (usually `TPacketTaskFailure`) when none
// matches. Unused pairs carry negative codes, which never match a technology code.

#include "engine/tasks/packet_task.h"
#include "engine/tasks/task_failure.h"

#include <cstdint>
#include <memory>
#include <type_traits>

// Task types built without the shared arguments.
template <typename T>
struct ignoresTaskArguments : std::false_type {};
template <typename Task>
struct ignoresTaskArguments<TPacketTaskFailure<Task>> : std::true_type {};

template <typename Task, typename Default, int C1, typename T1, int C2 = -2, typename T2 = Default, int C3 = -3,
          typename T3 = Default, int C4 = -4, typename T4 = Default, int C5 = -5, typename T5 = Default, int C6 = -6,
          typename T6 = Default, int C7 = -7, typename T7 = Default, int C8 = -8, typename T8 = Default, int C9 = -9,
          typename T9 = Default>
class CPacketTaskSelector : public Task {
public:
    // `args` (typically interface, source address, target address and a task-specific value) are
    // passed on as lvalues to the constructor of the chosen task.
    template <typename... Args>
    explicit CPacketTaskSelector(int technology, Args&&... args)
        : technologyCode(technology), chosen(choose(technology, args...))
    {}
    CPacketTaskSelector(const CPacketTaskSelector&) = delete;
    CPacketTaskSelector& operator=(const CPacketTaskSelector&) = delete;

    IPacketReceiver* receiver() override { return chosen->receiver(); }
    std::uint32_t run() override { return chosen->run(); }
    bool isFinished() override { return chosen->isFinished(); }
    bool succeeded() override { return chosen->succeeded(); }

    int technology() const { return technologyCode; }

protected:
    Task* chosenTask() const { return chosen.get(); }

private:
    template <typename T, typename... Args>
    static std::unique_ptr<Task> make(Args&... args)
    {
        if constexpr (ignoresTaskArguments<T>::value)
            return std::make_unique<T>();
        else
            return std::make_unique<T>(args...);
    }

    template <typename... Args>
    static std::unique_ptr<Task> choose(int technology, Args&... args)
    {
        if (technology == C1)
            return make<T1>(args...);
        if (technology == C2)
            return make<T2>(args...);
        if (technology == C3)
            return make<T3>(args...);
        if (technology == C4)
            return make<T4>(args...);
        if (technology == C5)
            return make<T5>(args...);
        if (technology == C6)
            return make<T6>(args...);
        if (technology == C7)
            return make<T7>(args...);
        if (technology == C8)
            return make<T8>(args...);
        if (technology == C9)
            return make<T9>(args...);
        return make<Default>(args...);
    }

    int technologyCode;
    std::unique_ptr<Task> chosen;
};
