#pragma once

// The guide's articles and the groups that split them into list sections.
// Every text is UTF-8; each body is an HTML fragment that opens with an h2
// heading.
struct TutorialTopic {
    const char* title;
    const char* subtitle;
    const char* html;
};

struct TutorialGroup {
    const char* name;
    int first;
    int last;
};

inline constexpr int kTutorialTopicCount = 25;
inline constexpr int kTutorialGroupCount = 4;

extern const TutorialTopic kTutorialTopics[kTutorialTopicCount];
extern const TutorialGroup kTutorialGroups[kTutorialGroupCount];
