#pragma once
// Column numbers of the work list 超级列表框1 (from 0, in template order).

namespace quivero {

inline constexpr int kColumnIndex = 0;        // 序号
inline constexpr int kColumnWorkId = 1;       // 作品ID
inline constexpr int kColumnUri = 2;          // URI
inline constexpr int kColumnDescription = 3;  // 描述信息
inline constexpr int kColumnCover = 4;        // 动图
inline constexpr int kColumnAddress = 5;      // 视频地址
inline constexpr int kColumnLikes = 6;        // 点赞
inline constexpr int kColumnComments = 7;     // 评论
inline constexpr int kColumnShares = 8;       // 分享
inline constexpr int kColumnStatus = 9;       // 下载状态

}  // namespace quivero
