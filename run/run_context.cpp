/*
 * Notifies the night transaction, if one is set, before handing out the run's deferred flushes.
 */
#include "run/run_context.h"

#include "run/night_transaction.h"

namespace kx {

DeferredFlushes* RunContext::BeforeChange() {
  if (night != nullptr) night->BeforeChange();
  return &flushes;
}

}  // namespace kx
