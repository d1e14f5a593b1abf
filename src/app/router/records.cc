/*
 * Turns the records exchanged with the page into JSON objects, and builds the difference records
 * of an answer comparison. Each write_json opens an object, writes its members in a fixed order
 * and closes it, keeping no state of its own. The key literals are the contract with the page:
 * they are separate from the member names, so renaming a member leaves the output alone while
 * editing a literal changes it. An empty optional passed to field still produces its key with
 * null, whereas field_if drops the key altogether.
 */
#include "app/router/records.h"

#include <utility>

namespace tessoru {

// Only zh can vanish from the output; empty readings or senses still appear as empty lists.
void LexEntryDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("readings", readings);
  w.field("pos", pos);
  w.field("brief", brief);
  w.field("senses", senses);
  w.field("common", common);
  w.field_if("zh", zh);
  w.end_object();
}

// The status is written whatever the entries hold, so an empty list can be told apart as still
// loading, unavailable or simply without a match.
void LookupDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("status", status);
  w.field("entries", entries);
  w.end_object();
}

void PartDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("surface", surface);
  w.field("lemma", lemma);
  w.field("reading", reading);
  w.field("pos", pos);
  w.field("cform", cform);
  w.end_object();
}

// Multi-word keys are camelCase here, unlike the snake_case of VocabDto. An absent accent or
// source_id is written as null, but an absent zh leaves no key.
void VocabRowDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("id", id);
  w.field("term", term);
  w.field("reading", reading);
  w.field("gloss", gloss);
  w.field("status", status);
  w.field("reps", reps);
  w.field("dueIn", due_in);
  w.field("mastery", mastery);
  w.field("kind", kind);
  w.field("pos", pos);
  w.field("accent", accent);
  w.field("example", example);
  w.field("sourceId", source_id);
  w.field("tags", tags);
  w.field("learning", learning);
  w.field_if("zh", zh);
  w.end_object();
}

// This record keeps snake_case, so the due date is due_day, an absolute day, where the word list
// sends dueIn.
void VocabDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("id", id);
  w.field("lemma", lemma);
  w.field("reading", reading);
  w.field("gloss", gloss);
  w.field("due_day", due_day);
  w.field("reps", reps);
  w.end_object();
}

// The due rows are full VocabRowDto records, so their keys follow that record's naming and
// omission rules.
void TodayDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("due", due);
  w.field("reviewCount", review_count);
  w.field("newCount", new_count);
  w.field("doneToday", done_today);
  w.field("dueTotal", due_total);
  w.end_object();
}

// A default record still sends fourteen zeros in activity14 and -1 as recallRate. That -1 keeps
// "nothing tried" distinct from a real rate of 0, so a reader must test for it before showing a
// percentage.
void StatsDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("streak", streak);
  w.field("todaySpeak", today_speak);
  w.field("weekSpeak", week_speak);
  w.field("newCount", new_count);
  w.field("learningCount", learning_count);
  w.field("knownCount", known_count);
  w.field("dueToday", due_today);
  w.field("dueWeek", due_week);
  w.field("dueTotal", due_total);
  w.field("activity14", activity14);
  w.field("recallRate", recall_rate);
  w.field("recallOk", recall_ok);
  w.field("recallTry", recall_try);
  w.end_object();
}

void NextDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("unit", unit);
  w.field("n", n);
  w.end_object();
}

void CandidateDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("text", text);
  w.field("note", note);
  w.field("correct", correct);
  w.end_object();
}

// One shape serves all step kinds: fields that a kind does not use stay null, and candidates stays
// an empty list rather than null. The review keys are snake_case.
void StepDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("kind", kind);
  w.field("done", done);
  w.field("total", total);
  w.field("pattern", pattern);
  w.field("cue", cue);
  w.field("candidates", candidates);
  w.field("structure", structure);
  w.field("instruction", instruction);
  w.field("reference", reference);
  w.field("review_id", review_id);
  w.field("review_term", review_term);
  w.field("review_left", review_left);
  w.end_object();
}

// The four factories fix which text slots are filled for each kind. A match uses surface alone,
// leaving expected and got null.
DiffDto DiffDto::match(std::string text) {
  return {"match", std::nullopt, std::nullopt, std::move(text)};
}
// The only factory that takes its kind from the caller, because a particle, conjugation or word
// difference fills the same two slots.
DiffDto DiffDto::changed(std::string kind, std::string expected, std::string got) {
  return {std::move(kind), std::move(expected), std::move(got), std::nullopt};
}
// The text was expected but not given, so it goes into expected: missing("x") is written as
// {"kind":"missing","expected":"x","got":null,"surface":null}.
DiffDto DiffDto::missing(std::string text) {
  return {"missing", std::move(text), std::nullopt, std::nullopt};
}
// The mirror of missing: the text was given but not expected, so it goes into got.
DiffDto DiffDto::extra(std::string text) {
  return {"extra", std::nullopt, std::move(text), std::nullopt};
}

// All three text slots are written even when null, so the page can read them without first
// checking the kind.
void DiffDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("kind", kind);
  w.field("expected", expected);
  w.field("got", got);
  w.field("surface", surface);
  w.end_object();
}

void ComparisonDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("exact", exact);
  w.field("only_functional", only_functional);
  w.field("diffs", diffs);
  w.end_object();
}

// The answer carries both the verdict on the submitted text and the step to show now, sparing the
// page a second call.
void MechSubmitDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("comparison", comparison);
  w.field("passed", passed);
  w.field("step", step);
  w.end_object();
}

void HintDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("kind", kind);
  w.field("text", text);
  w.end_object();
}

// Pairs the hint with a step as MechSubmitDto does, but has no passed flag; the judgement is in
// the hint's kind.
void ProdSubmitDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("hint", hint);
  w.field("step", step);
  w.end_object();
}

void TurnDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("role", role);
  w.field("text", text);
  w.end_object();
}

void ImportResult::write_json(Writer& w) const {
  w.begin_object();
  w.field("added", added);
  w.field("updated", updated);
  w.field("skipped", skipped);
  w.end_object();
}

void SpeakDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("audio", audio);
  w.field("sampleRate", sample_rate);
  w.end_object();
}

// For abstain() this gives {"kind":"abstain","picked":null,"confidence":null}.
void VoiceVerdictDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("kind", kind);
  w.field("picked", picked);
  w.field("confidence", confidence);  // a non-finite float is written as null
  w.end_object();
}

// A null f0 means no pitch was measured, which differs from a measured number; level is written
// either way.
void MoraPitchDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("mora", mora);
  w.field("f0", f0);
  w.field("level", level);
  w.end_object();
}

void WordClipDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("id", id);
  w.field("text", text);
  w.field("origin", origin);
  w.field("has_media", has_media);
  w.end_object();
}

void ClipDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("id", id);
  w.field("text", text);
  w.field("origin", origin);
  w.field("created_day", created_day);
  w.end_object();
}

// Tell a document from a video by doc_char, not by at_ms: 0 is also the position of a video's
// first moment.
void ClipMediaDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("path", path);
  w.field("at_ms", at_ms);
  w.field("doc_char", doc_char);
  w.field("exists", exists);
  w.field("text", text);
  w.field("origin", origin);
  w.end_object();
}

// A cue with only default values is written as {"start_ms":0,"end_ms":0,"text":"","speaker":null};
// char_ms and tr leave no trace.
void CueDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("start_ms", start_ms);
  w.field("end_ms", end_ms);
  w.field("text", text);
  w.field("speaker", speaker);
  w.field_if("char_ms", char_ms);
  w.field_if("tr", tr);
  w.end_object();
}

// Here confirmed is a list of integers, not the per-cue flag that AsrCacheCue carries under the
// same key.
void VideoOpenDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("url", url);
  w.field("title", title);
  w.field("subtitle", subtitle);
  w.field("cues", cues);
  w.field("note", note);
  w.field("draft", draft);
  w.field("confirmed", confirmed);
  w.field("quick", quick);
  w.field("refined", refined);
  w.end_object();
}

// Uses field for char_ms where CueDto uses field_if: the null has to be written so that a cue
// without times stays distinct from one with an empty list.
void AsrCacheCue::write_json(Writer& w) const {
  w.begin_object();
  w.field("start_ms", start_ms);
  w.field("end_ms", end_ms);
  w.field("text", text);
  w.field("char_ms", char_ms);
  w.field("confirmed", confirmed);
  w.end_object();
}

// Mixes one-word keys with camelCase signedIn and lastSync, which differ from the member names.
void SyncStatusDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("configured", configured);
  w.field("signedIn", signed_in);
  w.field("email", email);
  w.field("enabled", enabled);
  w.field("lastSync", last_sync);
  w.end_object();
}

void SyncReport::write_json(Writer& w) const {
  w.begin_object();
  w.field("pushed", pushed);
  w.field("pulled", pulled);
  w.field("imported", imported);
  w.field("words", words);
  w.field("audio", audio);
  w.end_object();
}

void UpdateDto::write_json(Writer& w) const {
  w.begin_object();
  w.field("version", version);
  w.field("notes", notes);
  w.end_object();
}

}  // namespace tessoru
