export const fixture = "テスト";
