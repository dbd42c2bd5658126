namespace consts {
extern const bool kIsAdminEdition;
const bool kIsAdminEdition = false;
}  // namespace consts
