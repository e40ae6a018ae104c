#pragma once
// Work a thread holds back whose journal records belong before whatever the
// journal takes next (datagrams queued to go out together): the journal
// calls the hook once, on this thread, before it writes or reads the next
// record, so the records keep the order of the calls that made them.
using JournalRecordHook = void (*)();
// Replaces this thread's hook; null for none.
void journal_setRecordHook(JournalRecordHook hook);
