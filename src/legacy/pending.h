// What a task cut short leaves for a later request to finish, in one place: a move to another
// site under way (the move record), a registration ID whose store stopped at the working copy,
// and a regeneration under way (the regeneration record). The manager reads it (Pending) and
// finishes it (the Resume operations); --status prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/timeutil.h"
#include "legacy/regenerate_record.h"
#include "task/task.h"

namespace pavlet {

struct PendingMove {
  std::string site;
  std::optional<Time> since;  // the record's last change, when it can be told
};

struct PendingWork {
  // A move under way; the next install request runs it again.
  std::optional<PendingMove> move;
  // The move record is there but cannot be read: no move is known.
  Error move_unreadable;
  // An ID in the working copy that the backup lacks; 0 for none. The next install or regenerate
  // request stores it.
  std::uint64_t unstored_reg_id = 0;
  // A regeneration under way on this machine, from this ID; the next regenerate request
  // finishes it.
  std::optional<std::uint64_t> regeneration_from;
  // A regeneration begun on another machine whose disk was cloned meanwhile: set aside, the next
  // regenerate request runs a whole one.
  std::optional<Regeneration> foreign_regeneration;
  // The regeneration record cannot be read: regenerate requests fail until it is mended.
  Error regeneration_unreadable;
};

class OstrelManager;

// What tasks cut short left, read through the environment without changing anything; a record
// that is missing is none.
PendingWork Pending(OstrelManager& mgr);
// The move under way, from the manager's move record: none when the record is missing, unreadable
// or idle.
std::optional<PendingMove> PendingMoveSite(OstrelManager& mgr);
// The regeneration under way on this machine: the ID it started from; none when none is (a record
// another machine wrote, its disk cloned meanwhile, is set aside with a warning). Fails when the
// record cannot be read.
Result<std::optional<std::uint64_t>> PendingRegeneration(OstrelManager& mgr, const std::string& tx);

// Runs a move under way again, in whole.
Error ResumeMove(OstrelManager& mgr, const Task& task, const PendingMove& move);
// Finishes a store of a registration ID that was cut short: an ID in the working copy that the
// backup lacks (UnstoredRegID) is written into the backup. Nothing when there is none.
Error ResumeStoredID(OstrelManager& mgr, const std::string& tx);
// Finishes a regeneration from `from_id` cut short, `current_id` the ID there now: a new ID
// already there leaves only the installed agent's units to enable and start; otherwise (the ID
// emptied and gone, or still the old one) the regeneration runs again.
Error ResumeRegeneration(OstrelManager& mgr, const Task& task, std::uint64_t from_id,
                         std::uint64_t current_id);

}  // namespace pavlet
