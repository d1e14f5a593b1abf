/*
 * Reads the request's arguments, renders or replays the speech through synth_cached on the
 * blocking pool and answers the samples as Base64 with their rate.
 */
#include "app/speech/speech_commands.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/router/records.h"
#include "app/speech/tts_cache.h"
#include "app/state/app_state.h"
#include "base/digest.h"

namespace tessoru::speech_commands {

Outcome speak(Invocation& inv) {
  const std::string text = inv.get<std::string>("text");
  const std::string lang = inv.get<std::string>("lang");
  const float speed = inv.opt<float>("speed").value_or(1.0f);
  // An absent delivery compares unequal to "word", so it selects sentence mode.
  const bool word = inv.opt<std::string>("delivery") == "word";
  const bool english = lang == "en";
  const std::filesystem::path folder = inv.state().data_root / "tts-cache";
  // The Base64 is made in the task too, so the handler thread only passes the answer on.
  auto done = inv.blocking([engine = inv.state().tts, folder, text, lang, english, word, speed] {
    const auto speech = synth_cached(engine, folder, text, english, lang, word, speed);
    if (!speech) return fail(speech.error());
    return answer(
        SpeakDto{tessoru_base::base64_encode(pcm_le_bytes(speech->samples)), speech->sample_rate});
  });
  // Here the task itself gave no outcome; a synthesis error arrives inside *done as an ordinary
  // failed answer.
  if (!done) return fail(done.error());
  return std::move(*done);
}

}  // namespace tessoru::speech_commands
