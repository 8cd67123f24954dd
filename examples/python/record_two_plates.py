"""Records one second from two simulated plates together and prints each plate's mean forces.
With real plates, open them with ravurevare.open_session() instead."""

import ravurevare

with ravurevare.open_session(simulated=2) as session:
    # Zero the unloaded plates; the session subtracts that zero from then on.
    session.zero(samples=100)
    for recording in session.record(seconds=1):
        x, y, z = recording.forces.mean(axis=0)
        print(f"{recording.plate.serial_number}: mean forces {x:.1f} {y:.1f} {z:.1f} "
              f"over {len(recording)} samples")
