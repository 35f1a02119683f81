#pragma once

// Why a requested ejection did not happen.
enum class EjectionFailureReason { stillInUse, volumeNotFound, volumeInternal, monitoringInactive, cancelledByUser };

// The state of a card's ejection request.
struct EjectionStatus {
    enum class Kind { refused, pending, done };
    Kind kind = Kind::pending;
    EjectionFailureReason reason = EjectionFailureReason::stillInUse; // meaningful only when refused

    static EjectionStatus refused(EjectionFailureReason why) { return { Kind::refused, why }; }
    static EjectionStatus pending() { return { Kind::pending, EjectionFailureReason::stillInUse }; }
    static EjectionStatus done() { return { Kind::done, EjectionFailureReason::stillInUse }; }

    bool operator==(const EjectionStatus& other) const
    {
        return kind == other.kind && (kind != Kind::refused || reason == other.reason);
    }
};
