// The kit's imgui glue without a window: file paths, the frame's owned draw-data copy and the
// size rules.
#include <gtest/gtest.h>
#include <imgui.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "imgui/imgui_backend.hpp"

namespace ruvive::imgui {
namespace {

TEST(ImguiBackend, FilesGoToTheFoldersAndNeverToTheRoot) {
  struct Row {
    const char* user;
    const char* cache;
    const char* ini;
    const char* log;
  };
  const Row rows[] = {
      {"/tmp/u", "/tmp/c", "/tmp/u/imgui.ini", "/tmp/c/imgui.log"},
      {"", "", "", ""},  // no folder: no file, not "/imgui.ini"
      {nullptr, "/tmp/c", "", "/tmp/c/imgui.log"},
  };
  for (const Row& row : rows) {
    initialize(row.user, row.cache);
    EXPECT_EQ(ini_path(), row.ini);
    EXPECT_EQ(log_path(), row.log);
    const ImGuiIO& io = ImGui::GetIO();
    if (row.ini[0] == '\0') {
      EXPECT_EQ(io.IniFilename, nullptr);
    } else {
      EXPECT_STREQ(io.IniFilename, row.ini);
    }
    if (row.log[0] == '\0') {
      EXPECT_EQ(io.LogFilename, nullptr);
    } else {
      EXPECT_STREQ(io.LogFilename, row.log);
    }
    shutdown();
  }
}

TEST(ImguiBackend, FramebufferScaleAndUploadPitch) {
  float x = 0, y = 0;
  framebuffer_scale(0, 0, 0, 0, &x, &y);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 1.0f);
  framebuffer_scale(640, 360, 1280, 720, &x, &y);
  EXPECT_EQ(x, 2.0f);
  EXPECT_EQ(y, 2.0f);
  EXPECT_EQ(upload_row_pitch(1), 256u);
  EXPECT_EQ(upload_row_pitch(64), 256u);
  EXPECT_EQ(upload_row_pitch(65), 512u);
}

// The copy handed to the render worker owns clones of the lists: the next frame may reuse imgui's
// own buffers at once.
TEST(ImguiBackend, DrawDataIsAnOwnedCopy) {
  initialize("", "");
  new_frame(320, 200, 320, 200, 1.0f);
  DrawDataRef empty = end_frame();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->lists.empty());

  DrawDataRef frame;
  for (int i = 0; i < 2; ++i) {  // a new window shows from its second frame
    new_frame(320, 200, 640, 400, 1.0f);
    ImGui::Begin("Window");
    ImGui::Text("text");
    ImGui::End();
    frame = end_frame();
  }
  ASSERT_NE(frame, nullptr);
  ASSERT_FALSE(frame->lists.empty());
  EXPECT_EQ(frame->data->FramebufferScale.x, 2.0f);
  EXPECT_EQ(frame->data->DisplaySize.x, 320.0f);
  EXPECT_EQ(frame->data->Textures, nullptr);
  const int vertices = frame->data->TotalVtxCount;
  ASSERT_GT(vertices, 0);
  ImDrawData* live = ImGui::GetDrawData();
  for (int i = 0; i < live->CmdListsCount; ++i) EXPECT_NE(live->CmdLists[i], frame->data->CmdLists[i]);

  new_frame(320, 200, 320, 200, 1.0f);  // the next frame starts; the copy is untouched
  EXPECT_EQ(frame->data->CmdLists[0]->VtxBuffer.Size > 0, true);
  end_frame();
  shutdown();
  EXPECT_EQ(frame->data->TotalVtxCount, vertices);  // still readable after the context is gone
}

// The render worker drops the copies while the main thread makes the next frames, and the last
// one after the context is gone. Under the sanitizers this catches a copy that still shares
// anything with the context (its list registry, its allocation counters).
TEST(ImguiBackend, CopiesAreDroppedOnAnotherThreadWhileFramesGoOn) {
  initialize("", "");
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<DrawDataRef> queue;
  bool done = false;
  int dropped = 0;
  std::thread worker([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return done || !queue.empty(); });
      if (queue.empty()) return;
      DrawDataRef frame = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      int vertices = 0;
      for (ImDrawList* list : frame->lists) vertices += list->VtxBuffer.Size;
      EXPECT_EQ(vertices, frame->data->TotalVtxCount);
      frame.reset();
      lock.lock();
      ++dropped;
    }
  });
  DrawDataRef last;
  constexpr int kFrames = 60;
  for (int i = 0; i < kFrames; ++i) {
    new_frame(320, 200, 320, 200, 1.0f);
    ImGui::Begin("Window");
    ImGui::Text("frame %d", i);
    ImGui::End();
    last = end_frame();
    {
      std::lock_guard lock(mutex);
      queue.push_back(last);
    }
    ready.notify_one();
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ready.notify_one();
  worker.join();
  EXPECT_EQ(dropped, kFrames);
  ASSERT_FALSE(last->lists.empty());
  shutdown();
  last.reset();  // the last owner goes after the context
}

}  // namespace
}  // namespace ruvive::imgui
