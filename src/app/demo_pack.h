#pragma once
// Threads: UI thread (it fills the draft session).
//
// The fixed pack shown in demo mode, without the game: fifteen well-known cards with their own
// grades, put into the catalog and shown as a graded pack of a draft's first pick.
namespace pellwyn::data {
class Catalog;
}
namespace pellwyn::draft {
class DraftSession;
}

namespace pellwyn::app {

void load_demo_pack(data::Catalog& catalog, draft::DraftSession& session);

}  // namespace pellwyn::app
