#pragma once
// Plugs what outlives a run into the pipeline cache: the crash journal, the
// cache database with its writer, the bad-pipeline quarantine around every
// build, the variants and settings rebuild, Dawn's blob-cache prune and the
// stores' figures in the status record. While they are installed, the
// variants of each configuration a draw meets first are queued as well. Installed before the pipeline cache
// starts (install_pipeline_runtime does it); the stores then open at the
// cache's start and close at its shutdown, in this order:
//
//   start     crash journal (once per process), database open, prune, load
//             (clear, then GX), writer thread; the first frame rebuilds.
//   frame     crash-journal phase, settings check and rebuild.
//   shutdown  (workers joined) writer drained and joined, database closed,
//             bad list cleared, crash journal closed cleanly.
namespace prism::draw {

void install_pipeline_stores();
void uninstall_pipeline_stores();

}  // namespace prism::draw
