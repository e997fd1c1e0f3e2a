/*
 * Turns player news into speech. startGameSpeech stores the game data and castle name, starts the
 * speech thread with the setting read from the environment, registers speakNews as a news listener
 * and installs the speech key filter. Each piece of news becomes a SpokenScene built from
 * sceneWords, with view description files named by cell and facing.
 */
#include "game/game_speech.h"

#include <cstdlib>

#include "game/view_descriptions.h"
#include "game/view_pictures.h"
#include "screen/keyboard.h"
#include "speech/speech.h"
#include "textin/program.h"

namespace drusk {

namespace {

const char* const speechSettingName = "DRUSK_SPEECH";

// On the speech thread: the words the player hears of a view.
std::string descriptionWords(const std::string& path) {
    return readViewDescription(path).text;
}

}  // namespace

std::string castleNameFromRoot(const std::string& root) {
    size_t separator = lastPathSeparator(root);
    // With no separator found, the whole root is taken as the castle name.
    return separator == std::string::npos ? root : root.substr(separator + 1);
}

std::string viewDescriptionPath(int32_t column, int32_t row, Facing facing) {
    return assetRoot() + "/" + viewDescriptionName(column, row, facing);
}

void speakNews(const PlayerNews& news, void* context) {
    auto& speech = *static_cast<GameSpeech*>(context);
    SceneWords words = sceneWords(news, speech.data->map, speech.castleName, speech.memory);
    SpokenScene scene;
    scene.now = std::move(words.now);
    scene.message = std::move(words.message);
    scene.place = std::move(words.place);
    // Title scenes get no view files. Other scenes always get the cell's description as placeFile,
    // and get it as nowFile only when sceneWords asks for the view to be described.
    if (news.scene != NewsScene::Title) {
        std::string description = viewDescriptionPath(news.column, news.row, news.facing);
        if (words.describeView) scene.nowFile = description;
        scene.placeFile = std::move(description);
    }
    speakScene(std::move(scene));
}

void startGameSpeech(GameSpeech& speech, const GameData& data) {
    // Only a pointer to data is kept, so data must outlive the news listener registered below.
    speech.data = &data;
    speech.castleName = castleNameFromRoot(assetRoot());
    startSpeech(speechStartFromSetting(std::getenv(speechSettingName)), descriptionWords);
    addNewsListener(speakNews, &speech);
    setKeyFilter(takeSpeechKey);
}

}  // namespace drusk
